#pragma once

#include "arithmetic/aligned.h"
#include "arithmetic/fft.h"

#include <cstdint>

namespace specgate_internal {

// The spectral gate for blocks of a fixed size: the block goes through a
// forward FFT, every bin whose magnitude is below 10 * redparam is cleared,
// and the inverse FFT gives the gated samples. One gate serves every block of
// a file, so its buffers and tables are made once. It runs the FFT's own
// arithmetic through the same loops as the FFT class, fused with loading,
// gating and rounding to samples.
class BlockGate {
public:
    // What processBlock tells of a block beside its samples.
    struct Result {
        double peak;         // the largest magnitude of bins 0 .. blockSize/2 - 1, before gating
        int clippedSamples;  // of the valid samples, how many lay beyond the 16-bit range (when counted)
    };

    // blockSize: a power of two of at least 64, the fewest points the gate's
    // passes take (else FFTTables::SizeError).
    BlockGate(std::int16_t blockSize, double redparam, VectorUnit unit = bestVectorUnit(),
              Clipping clipping = Clipping::ignored);

    // Gates one block, samples[0 .. blockSize), of which only the first
    // validSamples are the file's and the rest are zeros (the reader pads a
    // short last block), and writes all blockSize gated samples to out.
    Result processBlock(const std::int16_t* samples, std::int16_t validSamples, std::int16_t* out);

    // The threshold 10 * redparam for the blocks gated from now on; no
    // allocation, so that a plugin's control can change it as it runs.
    void setRedparam(double redparam);

private:
    std::int16_t blockSize;
    // A bin is cleared when re² + im² < powerLimit, which holds exactly when
    // sqrt(re² + im²) < 10 * redparam.
    double powerLimit;
    const Kernels& kernels;
    Clipping clipping;
    FFTTables tables;
    SplitComplex spectrum;
    SplitComplex work;  // the inverse's
};

// The smallest non-negative double p with sqrt(p) >= threshold (infinity when
// there is none): for every double power >= 0,
// sqrt(power) < threshold  exactly when  power < squaredLimit(threshold).
double squaredLimit(double threshold);

}  // namespace specgate_internal
