// The block loops on their own against the plain arithmetic
// (reference.cpp), bit for bit. The inverse on both of its paths: the path
// that skips groups of zeros must give the same samples as the one that
// transforms every group for any spectrum, not only for the few-bin ones the
// gate sends it; and the same doubles before they are rounded to samples,
// where a sum taken in another order on one unit would show.
// And a unit that this build or machine lacks is refused, not run.

#include "arithmetic/fft.h"
#include "arithmetic/gate.h"
#include "arithmetic/kernels.h"
#include "every_unit.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

using namespace specgate_internal;

namespace {

class InverseKernel : public OnEveryUnit {
protected:
    const Kernels& kernels() const { return kernelsFor(unit()); }
};

// bins non-zero bins of n at random places, each part drawn so that the
// samples reach beyond full scale now and then (and so clip).
std::vector<reference::Complex> sparseSpectrum(int n, int bins, std::mt19937& rng)
{
    std::vector<int> places(n);
    for (int k = 0; k < n; ++k)
        places[k] = k;
    std::shuffle(places.begin(), places.end(), rng);
    std::normal_distribution<double> part(0.0, 0.7 * n / std::sqrt(bins));
    std::vector<reference::Complex> spectrum(n, reference::Complex{0.0, 0.0});
    for (int b = 0; b < bins; ++b)
        spectrum[places[b]] = {part(rng), part(rng)};
    return spectrum;
}

struct Expected {
    std::vector<std::int16_t> samples;
    int clipped;  // of samples[0 .. valid)
};

// The inverse transform, then floor(x * 32768 + 0.5) saturated to 16 bits.
Expected plainInverse(std::vector<reference::Complex> spectrum, int valid)
{
    reference::fft(spectrum, -1);
    Expected e{std::vector<std::int16_t>(spectrum.size()), 0};
    for (std::size_t i = 0; i < spectrum.size(); ++i) {
        const double v = std::floor(spectrum[i].re * 32768.0 + 0.5);
        e.clipped += static_cast<int>(i) < valid && (v > 32767.0 || v < -32768.0);
        e.samples[i] = static_cast<std::int16_t>(v > 32767.0 ? 32767.0 : v < -32768.0 ? -32768.0 : v);
    }
    return e;
}

TEST_P(InverseKernel, EitherPathMatchesTheReference)
{
    std::mt19937 rng(4096);
    for (int n : {64, 512, 4096}) {
        const FFTTables tables(n);
        SplitComplex spectrum(n);
        SplitComplex work(n);
        std::vector<std::int16_t> out(n);
        // One bin, the most that byKeptBins sends to the skipping path, and
        // every bin.
        for (int bins : {1, n / 64, n}) {
            const std::vector<reference::Complex> input = sparseSpectrum(n, bins, rng);
            // A valid count that ends inside a vector, as a short last block does.
            const int valid = n - 3;
            const Expected expected = plainInverse(input, valid);
            for (InversePath path : {InversePath::skippingZeros, InversePath::everyGroup}) {
                for (Clipping clipping : {Clipping::ignored, Clipping::counted}) {
                    for (int k = 0; k < n; ++k) {
                        spectrum.re()[k] = input[k].re;
                        spectrum.im()[k] = input[k].im;
                    }
                    std::fill(out.begin(), out.end(), 0x5a5a);
                    const int clipped = kernels().inverseToSamples(tables.plan(-1), {spectrum.re(), spectrum.im()},
                                                                   {work.re(), work.im()}, bins, path,
                                                                   {out.data(), valid, clipping});
                    std::ostringstream where;
                    where << "n " << n << " bins " << bins << " path "
                          << (path == InversePath::skippingZeros ? "skipping zeros" : "every group") << " clipping "
                          << (clipping == Clipping::counted ? "counted" : "ignored");
                    ASSERT_EQ(out, expected.samples) << where.str();
                    ASSERT_EQ(clipped, clipping == Clipping::counted ? expected.clipped : 0) << where.str();
                    for (int k = 0; k < n; ++k) {
                        ASSERT_EQ(spectrum.re()[k], input[k].re) << where.str() << ": spectrum changed at " << k;
                        ASSERT_EQ(spectrum.im()[k], input[k].im) << where.str() << ": spectrum changed at " << k;
                    }
                }
            }
            if (bins == n) {
                ASSERT_GT(expected.clipped, 0) << "n " << n << ": the dense spectrum should clip somewhere";
            }
        }
    }
}

// The transform's real parts divided by n, each the reference's double:
// rounded to a sample, a difference in the last bits would show in only a
// few blocks in many thousands.
TEST_P(InverseKernel, ValuesBeforeRoundingMatchTheReference)
{
    std::mt19937 rng(512);
    for (int n : {64, 128, 512, 1024, 4096}) {
        const FFTTables tables(n);
        SplitComplex spectrum(n);
        SplitComplex work(n);
        SplitComplex values(n);  // its real parts
        for (int bins : {1, n / 64, n / 8, n}) {
            const std::vector<reference::Complex> input = sparseSpectrum(n, bins, rng);
            std::vector<reference::Complex> expected = input;
            reference::fft(expected, -1);
            for (InversePath path : {InversePath::skippingZeros, InversePath::everyGroup}) {
                for (int k = 0; k < n; ++k) {
                    spectrum.re()[k] = input[k].re;
                    spectrum.im()[k] = input[k].im;
                    values.re()[k] = NAN;
                }
                kernels().inverseToValues(tables.plan(-1), {spectrum.re(), spectrum.im()}, {work.re(), work.im()},
                                          bins, path, values.re());
                for (int k = 0; k < n; ++k) {
                    ASSERT_EQ(values.re()[k], expected[k].re)
                        << "n " << n << " bins " << bins << " path "
                        << (path == InversePath::skippingZeros ? "skipping zeros" : "every group") << " at " << k;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryUnit, InverseKernel, ::testing::ValuesIn(allVectorUnits), unitName);

TEST(VectorUnits, UnavailableOnesAreRefused)
{
    EXPECT_TRUE(isAvailable(VectorUnit::portable));
    EXPECT_TRUE(isAvailable(bestVectorUnit()));
    for (VectorUnit unit : allVectorUnits) {
        if (!isAvailable(unit)) {
            EXPECT_THROW(kernelsFor(unit), VectorUnitUnavailable) << vectorUnitName(unit);
            EXPECT_THROW(BlockGate(512, 1.0, unit), VectorUnitUnavailable) << vectorUnitName(unit);
        }
    }
}

}  // namespace
