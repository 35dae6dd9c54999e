#pragma once

#include <cstdint>

// The vector instructions that the block loops are compiled for.
enum class VectorUnit { sse2, avx2 };

bool isAvailable(VectorUnit unit);
VectorUnit bestVectorUnit();

struct GatedSpectrum {
    double peakPower;  // the largest re² + im² of the peak bins, before clearing
    int keptBins;      // how many bins were left as they were
};

// What the caller knows of the data before a transform, so that the stages
// can leave out arithmetic whose result is known exactly.
enum class Input {
    general,
    real,        // every imaginary part is zero (and is not read)
    mostlyZero,  // few elements are non-zero: groups of zeros are skipped
};

// The loops that run for every block, compiled once for each vector unit
// (kernels_sse2.cpp, kernels_avx2.cpp) from the same source, kernels.inc.
// Every unit performs the same IEEE operations in the same order for each
// value, so the results are identical; only the speed differs.
struct Kernels {
    // The butterfly stages of the FFT of n points, on data already in
    // bit-reversed order, without the division by n of the inverse. The
    // twiddle factors of the stage of half-size len are twRe/twIm[len .. 2 len - 1].
    void (*stages)(double* re, double* im, int n, const double* twRe, const double* twIm, Input input);

    // re[j] = samples[reversal[j]] / 32768 where reversal[j] < count, else 0.
    void (*loadReversed)(const std::int16_t* samples, int count, int n, const std::int16_t* reversal, double* re);

    // Measures the peak over bins 0 .. peakBins - 1 (0 if none), and writes
    // the spectrum in bit-reversed order to gatedRe/gatedIm, with every bin
    // whose re² + im² is below powerLimit cleared.
    GatedSpectrum (*gateBins)(const double* re, const double* im, int n, int peakBins, double powerLimit,
                       const std::int16_t* reversal, double* gatedRe, double* gatedIm);

    // out[i] = floor(re[i] * scale * 32768 + 0.5), saturated to 16 bits.
    void (*toSamples)(const double* re, int n, double scale, std::int16_t* out);
};

namespace sse2 {
extern const Kernels kernels;
}

namespace avx2 {
extern const Kernels kernels;
}

const Kernels& kernelsFor(VectorUnit unit);
