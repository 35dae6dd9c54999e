#include "gate.h"

#include <algorithm>
#include <cmath>
#include <limits>

double squaredLimit(double threshold)
{
    const double inf = std::numeric_limits<double>::infinity();
    if (!(threshold > 0.0))
        return 0.0;  // nothing is below a threshold of zero, negative or NaN
    double limit = threshold * threshold;
    if (limit == inf)
        return inf;
    // The square is within an ulp or two of the boundary; sqrt is correctly
    // rounded and so monotone, which makes the boundary exact.
    while (limit > 0.0 && std::sqrt(std::nextafter(limit, 0.0)) >= threshold)
        limit = std::nextafter(limit, 0.0);
    while (std::sqrt(limit) < threshold)
        limit = std::nextafter(limit, inf);
    return limit;
}

BlockGate::BlockGate(std::int16_t blockSize, double redparam, VectorUnit unit, Clipping clipping)
    : blockSize(blockSize),
      powerLimit(squaredLimit(10.0 * redparam)),
      kernels(kernelsFor(unit)),
      clipping(clipping),
      tables(blockSize < 64 ? 0 : blockSize),
      spectrum(blockSize),
      work(blockSize),
      padded(blockSize)
{
}

GatedBlock BlockGate::processBlock(const std::int16_t* samples, int n, std::int16_t* out)
{
    if (n < blockSize) {
        std::copy(samples, samples + n, padded.begin());
        std::fill(padded.begin() + n, padded.end(), 0);
        samples = padded.data();
    }
    const FFTTables::Twiddles& forward = tables.twiddles(1);
    const GatedSpectrum gated = kernels.forwardAndGate(samples, blockSize, tables.reversal(), spectrum.re(),
                                                       spectrum.im(), forward.re.data(), forward.im.data(), powerLimit);
    int clipped = 0;
    if (gated.keptBins == 0) {
        // Every product and sum of the inverse would be zero, and zero rounds
        // to the sample 0: a block gated to silence needs no transform.
        std::fill(out, out + blockSize, 0);
    } else {
        // A gate often keeps only a handful of bins; up to one in 64, the
        // stages skip the groups that hold only zeros. With more, the groups
        // with a non-zero element soon cover the block and the bookkeeping
        // costs more than it saves. The inverse's division by the size is
        // folded into the rounding to samples.
        const FFTTables::Twiddles& inverse = tables.twiddles(-1);
        clipped = kernels.inverseToSamples(spectrum.re(), spectrum.im(), blockSize, tables.reversal(), work.re(),
                                           work.im(), inverse.re.data(), inverse.im.data(),
                                           gated.keptBins <= blockSize / 64,
                                           1.0 / blockSize, n, clipping, out);
    }

    // sqrt is monotone, so the largest magnitude is the root of the largest
    // power: one square root per block.
    return {std::sqrt(gated.peakPower), clipped};
}
