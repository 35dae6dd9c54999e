#pragma once

#include <cstdint>

namespace specgate_internal {

// The vector instructions that the block loops are compiled for: portable
// on every target, SSE2 and AVX2 on x86 only, WebAssembly's SIMD in a
// WebAssembly build with it.
enum class VectorUnit { portable, sse2, avx2, wasmSimd128 };
constexpr VectorUnit allVectorUnits[] = {VectorUnit::portable, VectorUnit::sse2, VectorUnit::avx2,
                                         VectorUnit::wasmSimd128};

// Whether this build and the running machine have the unit.
bool isAvailable(VectorUnit unit);
// AVX2 where the processor has it, else SSE2 on x86, WebAssembly's SIMD
// where built with it, else portable.
VectorUnit bestVectorUnit();
const char* vectorUnitName(VectorUnit unit);

// The largest transform: the plans, the twiddle-step table and the loops'
// work space are made for sizes up to it.
constexpr int maxTransformSize = 16384;

// Contract of every loop below, which none of them checks:
// - the plan's points are a power of two, at most maxTransformSize; at
//   least 64 for forwardAndGate and the inverse (stages takes any, down
//   to 1);
// - every array of doubles starts on a 64-byte boundary (AlignedVector,
//   SplitComplex), so that each vector access is aligned;
// - the arrays of one call do not overlap, but for stages, which works in
//   place.

static_assert(maxTransformSize - 1 <= INT16_MAX, "a plan's reversal holds indices in 16 bits");

// A transform of one size and direction: what every call shares, made once
// by FFTTables::plan.
struct TransformPlan {
    int points;                    // the transform's size, a count of complex values
    const std::int16_t* reversal;  // reversal[i] = bitReverse(i), i < points
    // The factors of the stage of half-size len at [len, 2 len).
    const double* twRe;
    const double* twIm;
};

// Complex values as an array of real parts and one of imaginary parts.
struct SplitArrays {
    double* re;
    double* im;
};

// What forwardAndGate tells of the spectrum it gated.
struct SpectrumSummary {
    double peakPower;  // the largest re² + im² of bins 0 .. points/2 - 1, before clearing
    int keptBins;      // how many bins were left as they were
};

// Whether the inverse counts the samples it clips to the 16-bit range.
enum class Clipping { ignored, counted };

// Which way the inverse takes through the passes before its last. Skipping
// the groups of elements that are all zero gives the same bits for any
// spectrum, but pays only when few bins are kept: byKeptBins chooses by
// their count (kernels.inc says where the line lies and why); the others
// force one way, for tests and benchmarks.
enum class InversePath { byKeptBins, skippingZeros, everyGroup };

// Where the inverse puts its samples.
struct SampleOutput {
    std::int16_t* samples;  // one for each of the transform's points
    int valid;              // how many of them the caller writes out
    Clipping clipping;
};

// The loops that run for every block, compiled once for each vector unit
// (kernels_portable.cpp, kernels_sse2.cpp, kernels_avx2.cpp,
// kernels_wasm_simd128.cpp) from the same source, kernels.inc, which also
// maps how they are built. Every unit performs the same IEEE operations in
// the same order for each value, so the results are identical; only the
// speed differs (the rules that keep them so: docs/design.md, "Exactness").
struct Kernels {
    // The butterfly stages of the transform, on data already in bit-reversed
    // order, without the division by the points of the inverse. With realInput every
    // imaginary part is zero, and is not read.
    void (*stages)(const TransformPlan& plan, SplitArrays data, bool realInput);

    // The forward transform of samples[0 .. points) / 32768, taken in
    // bit-reversed order, into spectrum; then the gate: the peak is measured
    // over bins 0 .. points/2 - 1, and every bin whose re² + im² is below powerLimit is
    // cleared (to +0).
    SpectrumSummary (*forwardAndGate)(const TransformPlan& plan, const std::int16_t* samples, SplitArrays spectrum,
                                    double powerLimit);

    // The inverse transform of spectrum (work is its work space; spectrum is
    // left as it is), each real part x turned into the sample
    // floor(x / points * 32768 + 0.5), saturated to 16 bits. keptBins: at most
    // how many bins of spectrum are non-zero, by which InversePath::byKeptBins
    // chooses. With Clipping::counted, returns how many of the valid samples
    // were clipped to the 16-bit range; else 0.
    int (*inverseToSamples)(const TransformPlan& plan, SplitArrays spectrum, SplitArrays work, int keptBins,
                            InversePath path, SampleOutput out);

    // For the tests: the same inverse, with the real parts divided by the
    // points, the doubles that inverseToSamples rounds, left in
    // values[0 .. points). A
    // difference in their last bits changes a sample in only a few blocks in
    // many thousands, so the tests compare these.
    void (*inverseToValues)(const TransformPlan& plan, SplitArrays spectrum, SplitArrays work, int keptBins,
                            InversePath path, double* values);
};

namespace portable {
extern const Kernels kernels;
}

namespace sse2 {
extern const Kernels kernels;
}

namespace avx2 {
extern const Kernels kernels;
}

namespace wasm_simd128 {
extern const Kernels kernels;
}

struct VectorUnitUnavailable {};
// Throws VectorUnitUnavailable for a unit that isAvailable denies.
const Kernels& kernelsFor(VectorUnit unit);

}  // namespace specgate_internal
