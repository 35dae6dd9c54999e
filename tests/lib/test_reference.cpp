// The plain reference arithmetic is the oracle of every exactness test, so
// it is checked on its own against what the transform must give.

#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

double magnitude(const reference::Complex& c)
{
    return std::sqrt(c.re * c.re + c.im * c.im);
}

TEST(Reference, ImpulseGivesAFlatSpectrum)
{
    std::vector<reference::Complex> data(512, reference::Complex{0.0, 0.0});
    data[0] = {1.0, 0.0};
    reference::fft(data, 1);
    for (const auto& bin : data) {
        EXPECT_EQ(bin.re, 1.0);
        EXPECT_EQ(bin.im, 0.0);
    }
}

TEST(Reference, CosineLandsInItsTwoBins)
{
    for (int k : {1, 7, 100, 255}) {
        std::vector<reference::Complex> data(512);
        for (int m = 0; m < 512; ++m)
            data[m] = {std::cos(2 * M_PI * k * m / 512), 0.0};
        reference::fft(data, 1);
        for (int bin = 0; bin < 512; ++bin) {
            const double expected = bin == k || bin == 512 - k ? 256.0 : 0.0;
            EXPECT_NEAR(magnitude(data[bin]), expected, 1e-9) << "k " << k << " bin " << bin;
        }
    }
}

TEST(Reference, ForwardThenInverseGivesTheInputBack)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<reference::Complex> input(512);
    for (auto& c : input)
        c = {value(rng), 0.0};
    auto data = input;
    reference::fft(data, 1);
    reference::fft(data, -1);
    for (int i = 0; i < 512; ++i) {
        EXPECT_NEAR(data[i].re, input[i].re, 1e-12);
        EXPECT_NEAR(data[i].im, 0.0, 1e-12);
    }
}

TEST(Reference, GateKeepsABinOnTheThresholdAndRounds)
{
    // 512 samples of 640 put exactly 10.0 into bin 0 and nothing elsewhere.
    const std::vector<std::int16_t> block(512, 640);
    reference::GateResult kept = reference::gateBlock(block.data(), 512, 1.0);
    EXPECT_EQ(kept.peak, 10.0);
    EXPECT_EQ(kept.samples, block);
    reference::GateResult cleared = reference::gateBlock(block.data(), 512, std::nextafter(1.0, 2.0));
    EXPECT_EQ(cleared.samples, std::vector<std::int16_t>(512, 0));
}

}  // namespace
