// The plain reference arithmetic is the oracle of every exactness test, so
// it is checked on its own: its transform against what a transform must
// give beside the fast one's (arithmetic/test_fft.cpp), its gate here.

#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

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
