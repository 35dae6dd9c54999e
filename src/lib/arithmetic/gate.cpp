#include "arithmetic/gate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace specgate_internal {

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

namespace {

std::int16_t checkedBlockSize(std::int16_t blockSize)
{
    if (blockSize < 64)
        throw FFTTables::SizeError{};
    return blockSize;  // FFTTables refuses one that is not a power of two
}

}  // namespace

BlockGate::BlockGate(std::int16_t blockSize, double redparam, VectorUnit unit, Clipping clipping)
    : blockSize(checkedBlockSize(blockSize)),
      powerLimit(squaredLimit(10.0 * redparam)),
      kernels(kernelsFor(unit)),
      clipping(clipping),
      tables(blockSize),
      spectrum(blockSize),
      work(blockSize)
{
}

void BlockGate::setRedparam(double redparam)
{
    powerLimit = squaredLimit(10.0 * redparam);
}

BlockGate::Result BlockGate::processBlock(const std::int16_t* samples, std::int16_t validSamples, std::int16_t* out)
{
    const SpectrumSummary gated =
        kernels.forwardAndGate(tables.plan(1), samples, {spectrum.re(), spectrum.im()}, powerLimit);
    int clipped = 0;
    if (gated.keptBins == 0) {
        // Every product and sum of the inverse would be zero, and zero rounds
        // to the sample 0: a block gated to silence needs no transform.
        std::fill(out, out + blockSize, 0);
    } else {
        clipped = kernels.inverseToSamples(tables.plan(-1), {spectrum.re(), spectrum.im()}, {work.re(), work.im()},
                                           gated.keptBins, InversePath::byKeptBins, {out, validSamples, clipping});
    }

    // sqrt is monotone, so the largest magnitude is the root of the largest
    // power: one square root per block.
    return {std::sqrt(gated.peakPower), clipped};
}

}  // namespace specgate_internal
