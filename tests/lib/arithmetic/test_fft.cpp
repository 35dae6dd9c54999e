// The transform: what it must give, its interface, and on every vector unit
// the same doubles as the plain reference arithmetic (reference.cpp).

#include "arithmetic/fft.h"
#include "every_unit.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace specgate_internal;

namespace {

constexpr int N = 512;

double magnitude(const Complex& c)
{
    return std::sqrt(c.re * c.re + c.im * c.im);
}

// A transform of N points in one direction, as a function of its input.
struct Transform {
    std::string name;
    std::function<std::vector<Complex>(const std::vector<Complex>&, int direction)> run;
};

// What a transform must give, asked of each one here: the plain reference,
// the oracle of the exactness tests below (which hold the fast one to it
// bit for bit), and the fast one on every unit this machine has.
std::vector<Transform> transforms()
{
    std::vector<Transform> all = {{"reference", [](const std::vector<Complex>& x, int direction) {
                                       std::vector<reference::Complex> data(x.size());
                                       for (std::size_t i = 0; i < x.size(); ++i)
                                           data[i] = {x[i].re, x[i].im};
                                       reference::fft(data, direction);
                                       std::vector<Complex> out(x.size());
                                       for (std::size_t i = 0; i < x.size(); ++i)
                                           out[i] = {data[i].re, data[i].im};
                                       return out;
                                   }}};
    for (VectorUnit unit : allVectorUnits) {
        if (!isAvailable(unit))
            continue;
        all.push_back({std::string("FFT on ") + vectorUnitName(unit), [unit](const std::vector<Complex>& x, int direction) {
                           FFT fft(static_cast<std::int16_t>(x.size()), unit);
                           fft.set(x.data());
                           fft.transform(static_cast<std::int16_t>(direction));
                           std::vector<Complex> out(x.size());
                           for (std::size_t i = 0; i < x.size(); ++i)
                               out[i] = std::as_const(fft)[static_cast<int>(i)];
                           return out;
                       }});
    }
    return all;
}

TEST(Transforms, ImpulseGivesAFlatSpectrum)
{
    std::vector<Complex> x(N, Complex{0.0, 0.0});
    x[0] = {1.0, 0.0};
    for (const Transform& t : transforms()) {
        const std::vector<Complex> spectrum = t.run(x, 1);
        for (int k = 0; k < N; ++k) {
            ASSERT_EQ(spectrum[k].re, 1.0) << t.name << ", bin " << k;
            ASSERT_EQ(spectrum[k].im, 0.0) << t.name << ", bin " << k;
        }
    }
}

TEST(Transforms, CosineLandsInItsTwoBins)
{
    const double pi = 3.141592653589793;
    for (const Transform& t : transforms()) {
        for (int bin : {1, 5, 100, 255}) {
            std::vector<Complex> x(N);
            for (int m = 0; m < N; ++m)
                x[m] = {std::cos(2 * pi * bin * m / N), 0.0};
            const std::vector<Complex> spectrum = t.run(x, 1);
            for (int k = 0; k < N; ++k) {
                const double expected = (k == bin || k == N - bin) ? 256.0 : 0.0;
                ASSERT_NEAR(magnitude(spectrum[k]), expected, 1e-9) << t.name << ", bin " << bin << ", k " << k;
            }
        }
    }
}

// With X[k] = sum x[m] e^(+2 pi i k m / N), the tone e^(+2 pi i m / N)
// lands in bin N - 1, not in bin 1 as with the usual negative exponent.
TEST(Transforms, PositiveExponentForward)
{
    const double pi = 3.141592653589793;
    std::vector<Complex> x(N);
    for (int m = 0; m < N; ++m)
        x[m] = {std::cos(2 * pi * m / N), std::sin(2 * pi * m / N)};
    for (const Transform& t : transforms()) {
        const std::vector<Complex> spectrum = t.run(x, 1);
        EXPECT_NEAR(magnitude(spectrum[N - 1]), N, 1e-9) << t.name;
        EXPECT_NEAR(magnitude(spectrum[1]), 0.0, 1e-9) << t.name;
    }
}

TEST(Transforms, ForwardThenInverseGivesTheInputBack)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<Complex> x(N);
    for (Complex& v : x)
        v = {value(rng), value(rng)};
    for (const Transform& t : transforms()) {
        const std::vector<Complex> back = t.run(t.run(x, 1), -1);
        for (int i = 0; i < N; ++i) {
            ASSERT_NEAR(back[i].re, x[i].re, 1e-12) << t.name << ", " << i;
            ASSERT_NEAR(back[i].im, x[i].im, 1e-12) << t.name << ", " << i;
        }
    }
}

TEST(FFT, SizeOneLeavesTheValue)
{
    FFT fft(1);
    const Complex value{0.25, -3.0};
    fft.set(&value);
    fft.transform(1);
    fft.transform(-1);
    EXPECT_EQ(fft[0].re, 0.25);
    EXPECT_EQ(fft[0].im, -3.0);
    EXPECT_EQ(fft.bitReverse(0), 0);
}

TEST(FFT, BitReverseOfNineBits)
{
    const FFT fft(N);
    EXPECT_EQ(fft.bitReverse(1), 256);
    EXPECT_EQ(fft.bitReverse(3), 384);
    EXPECT_EQ(fft.bitReverse(256), 1);
    EXPECT_EQ(fft.bitReverse(511), 511);
}

TEST(FFT, ElementAccessIsRangeChecked)
{
    FFT fft(N);
    EXPECT_THROW(fft[-1], FFT::RangeError);
    EXPECT_THROW(fft[N], FFT::RangeError);
    EXPECT_NO_THROW(fft[0]);
    EXPECT_NO_THROW(fft[N - 1]);
}

}  // namespace

namespace {

// The steps are written out as the correctly rounded values; this machine's
// math library must give the same bits, or the table would not be the
// arithmetic the transform describes.
TEST(FFTTables, StageStepsAreTheCosineAndSineOfTheAngle)
{
    for (std::int16_t direction : {1, -1}) {
        for (int len = 1; len <= 8192; len *= 2) {
            const double theta = direction * 3.141592653589793 / len;
            const Complex step = FFTTables::stageStep(len, direction);
            EXPECT_EQ(step.re, std::cos(theta)) << "len " << len << " direction " << direction;
            EXPECT_EQ(step.im, std::sin(theta)) << "len " << len << " direction " << direction;
        }
    }
}

// Every value the same double as the reference's, on every unit.
class FFTExactness : public OnEveryUnit {};

TEST_P(FFTExactness, TransformMatchesTheReference)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int size : {1, 2, 4, 8, 64, 512, 2048}) {
        for (int direction : {1, -1, 2}) {
            std::vector<reference::Complex> expected(size);
            std::vector<Complex> input(size);
            for (int i = 0; i < size; ++i) {
                input[i] = {value(rng), value(rng)};
                expected[i] = {input[i].re, input[i].im};
            }
            reference::fft(expected, direction);
            FFT fft(static_cast<std::int16_t>(size), unit());
            fft.set(input.data());
            fft.transform(static_cast<std::int16_t>(direction));
            for (int i = 0; i < size; ++i) {
                ASSERT_EQ(fft[i].re, expected[i].re) << "size " << size << " i " << i;
                ASSERT_EQ(fft[i].im, expected[i].im) << "size " << size << " i " << i;
            }
        }
    }
}

TEST_P(FFTExactness, RealTransformMatchesTheReference)
{
    for (const auto& block : testBlocks()) {
        std::vector<double> x(N);
        std::vector<reference::Complex> expected(N);
        for (int i = 0; i < N; ++i) {
            x[i] = block[i] / 32768.0;
            expected[i] = {x[i], 0.0};
        }
        reference::fft(expected, 1);
        FFT fft(N, unit());
        fft.load(x.data());
        fft.transform(1);
        for (int k = 0; k < N; ++k) {
            ASSERT_EQ(fft[k].re, expected[k].re) << "bin " << k;
            ASSERT_EQ(fft[k].im, expected[k].im) << "bin " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryUnit, FFTExactness, ::testing::ValuesIn(allVectorUnits), unitName);

}  // namespace
