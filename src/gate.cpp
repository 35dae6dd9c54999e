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

SpectralGate::SpectralGate(std::int16_t blockSize, double redparam, VectorUnit unit)
    : blockSize(blockSize),
      powerLimit(squaredLimit(10.0 * redparam)),
      kernels(kernelsFor(unit)),
      forward(blockSize, unit),
      inverse(blockSize, unit)
{
}

double SpectralGate::processBlock(const std::int16_t* samples, int n, std::int16_t* out)
{
    const std::int16_t* reversal = forward.reversal();
    kernels.loadReversed(samples, n, blockSize, reversal, forward.real());
    forward.transformReordered(1, Input::real);

    const GatedSpectrum gated = kernels.gateBins(forward.real(), forward.imag(), blockSize, blockSize / 2,
                                                 powerLimit, reversal, inverse.real(), inverse.imag());
    if (gated.keptBins == 0) {
        // Every product and sum of the inverse would be zero, and zero rounds
        // to the sample 0: a block gated to silence needs no transform.
        std::fill(out, out + blockSize, 0);
    } else {
        // A gate usually keeps few bins; below one in sixteen, the stages
        // skip the groups that hold only zeros.
        inverse.transformReordered(-1, gated.keptBins <= blockSize / 16 ? Input::mostlyZero : Input::general);
        // The inverse's division by the size is folded into the conversion.
        kernels.toSamples(inverse.real(), blockSize, 1.0 / blockSize, out);
    }

    // sqrt is monotone, so the largest magnitude is the root of the largest
    // power: one square root per block.
    return std::sqrt(gated.peakPower);
}
