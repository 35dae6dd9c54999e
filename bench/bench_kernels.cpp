/*
 * Times the FFT round trip, the whole block gate and the inverse transform alone, each held to one
 * vector unit so that the units can be compared. Setup such as tables, plans and input is done
 * once before each timing loop, from fixed seeds, so the cases of a benchmark work on the same
 * data. The registrations at the end pair each function with its units, thresholds and paths.
 */
#include "arithmetic/fft.h"
#include "arithmetic/gate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace specgate_internal;

namespace {

// Sine plus noise as 16-bit samples. The peak of 8000 leaves 24767 up to the limit, over 16
// standard deviations of the noise, so the cast stays in range in practice.
std::vector<std::int16_t> noisyBlock()
{
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 1500.0);
    std::vector<std::int16_t> block(512);
    for (int i = 0; i < 512; ++i)
        block[i] = static_cast<std::int16_t>(noise(rng) + 8000.0 * std::sin(0.05 * i));
    return block;
}

void transformPair(benchmark::State& state, VectorUnit unit)
{
    // SkipWithError only marks the run as failed, so the return is needed to keep the unit's code
    // from running on a machine that lacks it.
    if (!isAvailable(unit)) {
        state.SkipWithError("vector unit not available on this machine");
        return;
    }
    const auto block = noisyBlock();
    std::vector<double> x(block.begin(), block.end());
    FFT fft(512, unit);
    for (auto _ : state) {
        // Loading inside the loop starts each pair from the same samples; its cost is therefore
        // part of the measured time.
        fft.load(x.data());
        fft.transform(1);
        fft.transform(-1);
        benchmark::DoNotOptimize(fft[0].re);
    }
}

// A redparam of 1 keeps a few bins of the noisy block, 0.05 most of them.
void gateBlock(benchmark::State& state, VectorUnit unit, double redparam)
{
    if (!isAvailable(unit)) {
        state.SkipWithError("vector unit not available on this machine");
        return;
    }
    const auto block = noisyBlock();
    std::vector<std::int16_t> out(512);
    BlockGate gate(512, redparam, unit);
    for (auto _ : state) {
        // The result is kept alive by DoNotOptimize, and ClobberMemory makes the compiler treat
        // the samples written to out as read.
        benchmark::DoNotOptimize(gate.processBlock(block.data(), 512, out.data()));
        benchmark::ClobberMemory();
    }
}

// The inverse alone on each of its paths, for a spectrum of 512 bins of
// which `kept` are non-zero (spread at random, as a gate leaves them): where
// the skipping path stops paying is where byKeptBins draws its line.
void inversePath(benchmark::State& state, VectorUnit unit, InversePath path)
{
    if (!isAvailable(unit)) {
        state.SkipWithError("vector unit not available on this machine");
        return;
    }
    const int n = 512;
    const int kept = static_cast<int>(state.range(0));
    const FFTTables tables(n);
    SplitComplex spectrum(n);
    SplitComplex work(n);
    // Seeding with the count gives both paths and both units the same spectrum at a given count,
    // so their times differ only by the code run.
    std::mt19937 rng(kept);
    std::vector<int> bins(n);
    for (int k = 0; k < n; ++k)
        bins[k] = k;
    std::shuffle(bins.begin(), bins.end(), rng);
    std::normal_distribution<double> value(0.0, 4.0);
    // The shuffled list holds each bin once, so its first `kept` entries name distinct places:
    // with kept 4, four bins get values and 508 are set to zero.
    for (int k = 0; k < n; ++k) {
        const bool keep = k < kept;
        spectrum.re()[bins[k]] = keep ? value(rng) : 0.0;
        spectrum.im()[bins[k]] = keep ? value(rng) : 0.0;
    }
    std::vector<std::int16_t> out(n);
    const Kernels& kernels = kernelsFor(unit);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernels.inverseToSamples(tables.plan(-1), {spectrum.re(), spectrum.im()},
                                                          {work.re(), work.im()}, kept, path,
                                                          {out.data(), n, Clipping::ignored}));
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(transformPair, portable, VectorUnit::portable);
BENCHMARK_CAPTURE(transformPair, sse2, VectorUnit::sse2);
BENCHMARK_CAPTURE(transformPair, avx2, VectorUnit::avx2);
BENCHMARK_CAPTURE(gateBlock, portable, VectorUnit::portable, 1.0);
BENCHMARK_CAPTURE(gateBlock, sse2, VectorUnit::sse2, 1.0);
BENCHMARK_CAPTURE(gateBlock, avx2, VectorUnit::avx2, 1.0);
BENCHMARK_CAPTURE(gateBlock, portable_dense, VectorUnit::portable, 0.05);
BENCHMARK_CAPTURE(gateBlock, sse2_dense, VectorUnit::sse2, 0.05);
BENCHMARK_CAPTURE(gateBlock, avx2_dense, VectorUnit::avx2, 0.05);
// Doubling from 1 to 64 gives seven runs: 1, 2, 4, 8, 16, 32 and 64 kept bins.
BENCHMARK_CAPTURE(inversePath, sse2_skipping, VectorUnit::sse2, InversePath::skippingZeros)
    ->RangeMultiplier(2)
    ->Range(1, 64);
BENCHMARK_CAPTURE(inversePath, sse2_every, VectorUnit::sse2, InversePath::everyGroup)
    ->RangeMultiplier(2)
    ->Range(1, 64);
BENCHMARK_CAPTURE(inversePath, avx2_skipping, VectorUnit::avx2, InversePath::skippingZeros)
    ->RangeMultiplier(2)
    ->Range(1, 64);
BENCHMARK_CAPTURE(inversePath, avx2_every, VectorUnit::avx2, InversePath::everyGroup)
    ->RangeMultiplier(2)
    ->Range(1, 64);

}  // namespace

BENCHMARK_MAIN();
