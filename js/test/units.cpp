// The WebAssembly build's vector units held to the plain reference
// arithmetic, bit for bit, as the native tests hold the native units
// (tests/lib/arithmetic): whole gated blocks of many kinds at several
// sizes and redparams, and the inverse's values before rounding, on either
// of its paths. Built by the wasm preset (js/CMakeLists.txt) and run under
// Node by units.test.js; prints each difference, and exits 1 after any.
#include "arithmetic/aligned.h"
#include "arithmetic/fft.h"
#include "arithmetic/gate.h"
#include "arithmetic/kernels.h"
#include "reference.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace specgate;

namespace {

int checks = 0;
// Counts each failed check, including those past the twentieth that are no longer printed, so the
// total and the exit status still cover them.
int differences = 0;

// The caller decides what the last two arguments mean: gatedBlocks passes the block's index as at,
// while inverseValues passes its count of bins as redparam and the sample's index as at.
void expectSame(bool same, const char* unit, const char* what, int n, double redparam, int at)
{
    ++checks;
    if (!same && ++differences <= 20)
        std::printf("%s: %s differs, n %d, redparam %g, at %d\n", unit, what, n, redparam, at);
}

// Blocks of n samples: noise at three levels, tones, an impulse, silence,
// full scale both ways, sparse full-scale spikes.
std::vector<std::vector<std::int16_t>> blocksOf(int n, std::mt19937& rng)
{
    // Values are clamped before the cast, so noise at level 40000 flattens at the 16-bit limits
    // instead of wrapping round to the other sign.
    const auto make = [&](auto value) {
        std::vector<std::int16_t> block(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            block[static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, value(i)))));
        return block;
    };
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<std::vector<std::int16_t>> blocks;
    for (double level : {30.0, 3000.0, 40000.0})
        blocks.push_back(make([&](int) { return level * gauss(rng); }));
    // Five whole cycles fit the block at any n, so this tone falls exactly on a bin; the 37.3
    // cycles of the next one fall between bins, and at n 64 they exceed n / 2 and alias.
    blocks.push_back(make([&](int i) { return 20000 * std::sin(2 * M_PI * 5 * i / n); }));
    blocks.push_back(make([&](int i) { return 9000 * std::sin(2 * M_PI * 37.3 * i / n) + 4000 * std::cos(2 * M_PI * 0.2 * i); }));
    blocks.push_back(make([&](int i) { return i == n / 5 ? 32767.0 : 0.0; }));
    blocks.push_back(make([](int) { return 0.0; }));
    blocks.push_back(make([](int) { return -32768.0; }));
    blocks.push_back(make([](int) { return 32767.0; }));
    // About one sample in fifty is a spike, and the second draw, which picks its sign, happens
    // only for those.
    blocks.push_back(make([&](int) { return uniform(rng) < 0.02 ? (uniform(rng) < 0.5 ? -32768.0 : 32767.0) : 0.0; }));
    return blocks;
}

void gatedBlocks(VectorUnit unit)
{
    // The fixed seed gives each unit the same blocks, so a difference can be reproduced.
    std::mt19937 rng(2026);
    for (int n : {64, 512, 4096}) {
        const auto blocks = blocksOf(n, rng);
        for (double redparam : {0.0, 0.05, 1.0, 5.0}) {
            // One gate takes all ten blocks at both lengths, 20 calls in a row, so anything
            // carried over from one call to the next would show against the reference.
            BlockGate gate(static_cast<std::int16_t>(n), redparam, unit, Clipping::counted);
            std::vector<std::int16_t> out(static_cast<std::size_t>(n));
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                // A full block, then one just over half full: at n 64, 33 samples count and the
                // remaining 31 are zeroed for both sides.
                for (int valid : {n, n / 2 + 1}) {
                    std::vector<std::int16_t> block = blocks[b];
                    std::fill(block.begin() + valid, block.end(), 0);
                    const BlockGate::Result got = gate.processBlock(block.data(), static_cast<std::int16_t>(valid), out.data());
                    const reference::GateResult expected = reference::gateBlock(block.data(), valid, redparam, n);
                    const char* name = vectorUnitName(unit);
                    expectSame(got.peak == expected.peak, name, "peak", n, redparam, static_cast<int>(b));
                    // Compares the whole vector, so the output past valid must match too.
                    expectSame(out == expected.samples, name, "samples", n, redparam, static_cast<int>(b));
                    expectSame(got.clippedSamples == expected.clippedSamples, name, "clipped count", n, redparam,
                               static_cast<int>(b));
                }
            }
        }
    }
}

void inverseValues(VectorUnit unit)
{
    std::mt19937 rng(512);
    std::normal_distribution<double> gauss(0.0, 50.0);
    for (int n : {64, 512, 4096}) {
        const FFTTables tables(n);
        SplitComplex spectrum(static_cast<std::size_t>(n));
        SplitComplex work(static_cast<std::size_t>(n));
        SplitComplex values(static_cast<std::size_t>(n));
        // At n 4096 these are 1, 64, 512 and 4096 bins, from almost empty to dense; at n 64 the
        // first two are both 1.
        for (int bins : {1, n / 64, n / 8, n}) {
            std::vector<reference::Complex> input(static_cast<std::size_t>(n), {0.0, 0.0});
            // Positions may repeat, so bins is an upper limit on the nonzero entries, not their
            // exact number.
            for (int k = 0; k < bins; ++k)
                input[std::uniform_int_distribution<std::size_t>(0, input.size() - 1)(rng)] = {gauss(rng), gauss(rng)};
            std::vector<reference::Complex> expected = input;
            reference::fft(expected, -1);
            for (InversePath path : {InversePath::skippingZeros, InversePath::everyGroup}) {
                // The spectrum is filled again for each path, so the second starts from the same
                // input whatever the first call did to it.
                for (int k = 0; k < n; ++k) {
                    spectrum.re()[k] = input[static_cast<std::size_t>(k)].re;
                    spectrum.im()[k] = input[static_cast<std::size_t>(k)].im;
                }
                kernelsFor(unit).inverseToValues(tables.plan(-1), {spectrum.re(), spectrum.im()},
                                                  {work.re(), work.im()}, bins, path, values.re());
                // Only real parts are compared, with no tolerance.
                for (int k = 0; k < n; ++k)
                    expectSame(values.re()[k] == expected[static_cast<std::size_t>(k)].re, vectorUnitName(unit),
                               "inverse value", n, bins, k);
            }
        }
    }
}

}  // namespace

int main()
{
    int units = 0;
    for (VectorUnit unit : allVectorUnits) {
        // Units this machine lacks are skipped without counting as differences; the printed number
        // of units tells how many ran.
        if (!isAvailable(unit))
            continue;
        ++units;
        gatedBlocks(unit);
        inverseValues(unit);
    }
    std::printf("%d units, %d checks, %d differences\n", units, checks, differences);
    return differences == 0 ? 0 : 1;
}
