#pragma once

#include <cstdint>

// The vector instructions that the block loops are compiled for: portable
// on every target, SSE2 and AVX2 on x86 only.
enum class VectorUnit { portable, sse2, avx2 };
constexpr VectorUnit allVectorUnits[] = {VectorUnit::portable, VectorUnit::sse2, VectorUnit::avx2};

// Whether this build and the running machine have the unit.
bool isAvailable(VectorUnit unit);
// AVX2 where the processor has it, else SSE2 on x86, else portable.
VectorUnit bestVectorUnit();
const char* name(VectorUnit unit);

struct GatedSpectrum {
    double peakPower;  // the largest re² + im² of bins 0 .. n/2 - 1, before clearing
    int keptBins;      // how many bins were left as they were
};

// Whether the inverse counts the samples it clips to the 16-bit range.
enum class Clipping { ignored, counted };

// The loops that run for every block, compiled once for each vector unit
// (kernels_sse2.cpp, kernels_avx2.cpp) from the same source, kernels.inc.
// Every unit performs the same IEEE operations in the same order for each
// value, so the results are identical; only the speed differs.
struct Kernels {
    // The butterfly stages of the FFT of n points, on data already in
    // bit-reversed order, without the division by n of the inverse. The
    // twiddle factors of the stage of half-size len are twRe/twIm[len .. 2 len - 1].
    // With realInput every imaginary part is zero, and is not read.
    void (*stages)(double* re, double* im, int n, const double* twRe, const double* twIm, bool realInput);

    // The forward transform of samples[0 .. n) / 32768 (n >= 64), taken in
    // bit-reversed order through reversal, into re/im; then the gate: the
    // peak is measured over bins 0 .. n/2 - 1, and every bin whose re² + im²
    // is below powerLimit is cleared.
    GatedSpectrum (*forwardAndGate)(const std::int16_t* samples, int n, const std::int16_t* reversal, double* re,
                                    double* im, const double* twRe, const double* twIm, double powerLimit);

    // The inverse transform of the spectrum specRe/specIm (n >= 64, taken in
    // bit-reversed order through reversal; re/im are its work space), each
    // real part turned into the sample floor(re * scale * 32768 + 0.5),
    // saturated to 16 bits, in out[0 .. n). fewBins: at most one bin in 64 is
    // non-zero, and the stages skip the groups of zeros. With Clipping::counted, returns
    // how many of out[0 .. valid) were clipped to the 16-bit range; else 0.
    int (*inverseToSamples)(const double* specRe, const double* specIm, int n, const std::int16_t* reversal,
                            double* re, double* im, const double* twRe, const double* twIm, bool fewBins,
                            double scale, int valid, Clipping clipping, std::int16_t* out);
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

struct VectorUnitUnavailable {};
// Throws VectorUnitUnavailable for a unit that isAvailable denies.
const Kernels& kernelsFor(VectorUnit unit);
