// The peak line is the C++ stream's default form of the double.

#include "peakline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

using namespace specgate_program;

namespace {

TEST(PeakLine, IsTheStreamForm)
{
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> exponent(-12.0, 12.0);
    // Covers both places where the six-digit form changes notation: 0.0001 stays plain but 1e-5
    // becomes 1e-05, and 999999.5 rounds up to 1e+06.
    std::vector<double> values = {0.0, 1.0, 10.0, 511.984375, 512.0, 1e-5, 0.0001, 123456.5, 999999.5, 1e6,
                                  3.0517578125e-05, 5e-324, 1.7976931348623157e308};
    // Drawing the exponent, not the value, gives each decade from 1e-12 to 1e12 an equal share.
    for (int r = 0; r < 5000; ++r)
        values.push_back(std::pow(10.0, exponent(rng)));
    for (double v : values) {
        std::ostringstream stream;
        stream << v << '\n';
        ASSERT_EQ(peakLine(v), stream.str());
    }
}

}  // namespace
