#pragma once

#include "fft.h"

#include <cstdint>
#include <vector>

// The spectral gate for blocks of a fixed size: the block goes through a
// forward FFT, every bin whose magnitude is below 10 * redparam is cleared,
// and the inverse FFT gives the gated samples. One gate serves every block of
// a file, so its buffers and tables are made once.
class SpectralGate {
public:
    SpectralGate(std::int16_t blockSize, double redparam, VectorUnit unit = bestVectorUnit());

    // Gates samples[0 .. n), zero-padded to the block size, and writes all
    // blockSize gated samples to out. Returns the block's peak magnitude over
    // the lower half of the spectrum (bins 0 .. blockSize/2 - 1), before gating.
    double processBlock(const std::int16_t* samples, int n, std::int16_t* out);

private:
    std::int16_t blockSize;
    // A bin is cleared when re² + im² < powerLimit, which holds exactly when
    // sqrt(re² + im²) < 10 * redparam.
    double powerLimit;
    const Kernels& kernels;
    // One transform each way, so that the gated spectrum can be written
    // straight into the inverse's bit-reversed order.
    FFT forward;
    FFT inverse;
};

// The smallest non-negative double p with sqrt(p) >= threshold (infinity when
// there is none): for every double power >= 0,
// sqrt(power) < threshold  exactly when  power < squaredLimit(threshold).
double squaredLimit(double threshold);
