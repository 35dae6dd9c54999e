// The gate of a block (gate.h): against the plain implementation in
// reference.cpp every peak and sample must be the same (a zero may differ in
// sign, which nothing downstream can tell), on every vector unit this
// machine has; the block sizes it and the transform refuse, and the squared
// limit that stands for the threshold.

#include "arithmetic/fft.h"
#include "arithmetic/gate.h"
#include "every_unit.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace specgate_internal;

namespace {

constexpr int N = 512;

class GateExactness : public OnEveryUnit {};

// redparam values for a block: fixed ones, and ones that put the threshold
// exactly on a bin's magnitude, one ulp below it and one above.
std::vector<double> redparamsFor(const std::vector<std::int16_t>& block)
{
    std::vector<double> values = {1.0, 0.0, -1.0, 0.05, 3.0, 1e9, NAN, INFINITY};
    std::vector<reference::Complex> spectrum(N, reference::Complex{0.0, 0.0});
    for (int i = 0; i < N; ++i)
        spectrum[i].re = block[i] / 32768.0;
    reference::fft(spectrum, 1);
    for (int k : {0, 3, 100, 300}) {
        const double m = std::sqrt(spectrum[k].re * spectrum[k].re + spectrum[k].im * spectrum[k].im);
        for (double r = std::nextafter(m / 10.0, 0.0); r <= std::nextafter(m / 10.0, INFINITY);
             r = std::nextafter(r, INFINITY)) {
            if (10.0 * r == m)
                values.push_back(r);
        }
        values.push_back(std::nextafter(m, 0.0) / 10.0);
        values.push_back(std::nextafter(m, INFINITY) / 10.0);
    }
    return values;
}

// samples[0 .. n) padded with zeros to a block, as the reader gives it.
std::vector<std::int16_t> padded(const std::int16_t* samples, int n, int blockSize)
{
    std::vector<std::int16_t> block(samples, samples + n);
    block.resize(blockSize, 0);
    return block;
}

// Gates samples[0 .. n) as one block of blockSize and compares the peak and
// every sample with the plain arithmetic.
void expectGateAsReference(const std::int16_t* samples, int n, std::int16_t blockSize, double redparam,
                           VectorUnit unit)
{
    const reference::GateResult expected = reference::gateBlock(samples, n, redparam, blockSize);
    BlockGate gate(blockSize, redparam, unit, Clipping::counted);
    std::vector<std::int16_t> out(blockSize);
    const BlockGate::Result gated = gate.processBlock(padded(samples, n, blockSize).data(), n, out.data());
    const auto where = [&] {
        std::ostringstream text;
        text << "block size " << blockSize << " redparam " << redparam << " n " << n;
        return text.str();
    };
    ASSERT_EQ(gated.peak, expected.peak) << where();
    ASSERT_EQ(out, expected.samples) << where();
    ASSERT_EQ(gated.clippedSamples, expected.clippedSamples) << where();
}

// Tones gated to a few bins take the inverse that skips groups of zeros;
// noise at a low threshold the general one; thresholds on a bin's magnitude
// and one ulp either side the comparison itself.
TEST_P(GateExactness, MatchesTheReference)
{
    for (const auto& block : testBlocks()) {
        for (double redparam : redparamsFor(block)) {
            for (int n : {N, 300, 1})
                ASSERT_NO_FATAL_FAILURE(expectGateAsReference(block.data(), n, N, redparam, unit()));
        }
    }
}

// The passes over a block fall differently at other sizes (no middle pass at
// 64, a single stage at 128, three and one at 1024, ...).
TEST_P(GateExactness, MatchesTheReferenceAtOtherBlockSizes)
{
    std::mt19937 rng(64);
    for (std::int16_t size : {64, 128, 256, 1024, 2048, 4096}) {
        for (int amplitude : {300, 3000, 30000}) {
            std::uniform_int_distribution<int> value(-amplitude, amplitude);
            std::vector<std::int16_t> block(size);
            for (int i = 0; i < size; ++i)
                block[i] = static_cast<std::int16_t>(value(rng) / 4 + 0.75 * amplitude * std::sin(0.3 * i));
            for (double redparam : {0.1, 1.0, 10.0})
                ASSERT_NO_FATAL_FAILURE(expectGateAsReference(block.data(), size, size, redparam, unit()));
        }
    }
}

TEST_P(GateExactness, KeepsNoStateBetweenBlocks)
{
    const auto blocks = testBlocks();
    BlockGate gate(N, 0.7, unit());
    std::vector<std::int16_t> out(N);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const int n = b % 3 ? N : 100;
        const reference::GateResult expected = reference::gateBlock(blocks[b].data(), n, 0.7);
        EXPECT_EQ(gate.processBlock(padded(blocks[b].data(), n, N).data(), n, out.data()).peak, expected.peak);
        EXPECT_EQ(out, expected.samples);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryUnit, GateExactness, ::testing::ValuesIn(allVectorUnits), unitName);

// The sizes each refuses, and the nearest it takes: the transform any power
// of two up to the largest whose twiddle steps it has (and whose indices
// fit the tables' 16 bits), the gate none too small for its passes.
TEST(Sizes, RefusedAndTaken)
{
    const struct {
        std::string what;
        std::function<void(int)> make;
        std::vector<int> refused, taken;
    } cases[] = {
        {"FFT", [](int n) { FFT{static_cast<std::int16_t>(n)}; }, {0, -1, -512, 3, 6, 500, 513}, {1, 2, 4, 512, 16384}},
        {"FFTTables", [](int n) { FFTTables{n}; }, {2 * maxTransformSize, 3 * maxTransformSize}, {maxTransformSize}},
        {"BlockGate", [](int n) { BlockGate(static_cast<std::int16_t>(n), 1.0); }, {0, 1, 16, 32, 48, 100, 513},
         {64, 512, 4096}},
    };
    for (const auto& c : cases) {
        for (int n : c.refused)
            EXPECT_THROW(c.make(n), FFTTables::SizeError) << c.what << " of " << n;
        for (int n : c.taken)
            EXPECT_NO_THROW(c.make(n)) << c.what << " of " << n;
    }
}

TEST(Gate, SquaredLimitIsTheExactBoundary)
{
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> exponent(-320.0, 320.0);
    std::vector<double> thresholds = {0.0, -0.0, -1.0, NAN, INFINITY, 1e-320, 5e-324, 1e200, 1e154, 10.0, 20.0};
    for (int r = 0; r < 2000; ++r)
        thresholds.push_back(std::pow(10.0, exponent(rng) / 2));
    for (double t : thresholds) {
        const double limit = squaredLimit(t);
        std::vector<double> powers = {0.0, 5e-324, 1.0, 1e300, limit};
        double below = limit;
        double above = limit;
        for (int step = 0; step < 3; ++step) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, INFINITY);
            powers.push_back(below);
            powers.push_back(above);
        }
        for (double p : powers) {
            if (std::isfinite(p)) {
                ASSERT_EQ(std::sqrt(p) < t, p < limit) << "threshold " << t << " power " << p;
            }
        }
    }
}

}  // namespace
