#include "arithmetic/fft.h"

#include <bit>
#include <cmath>
#include <iterator>
#include <utility>

namespace specgate_internal {

namespace {

constexpr double pi = 3.141592653589793;

// The step of each stage, (cos theta, sin theta) for theta = pi / len with
// len = 1, 2, 4 .. 8192 (the stages of every size up to maxTransformSize), as the
// correctly rounded values written out exactly: the output then depends on
// no math library's rounding. theta = -pi / len has the same cosine and the
// opposite sine. A test checks them against std::cos and std::sin.
constexpr Complex stageSteps[] = {
    {-0x1.0000000000000p+0, 0x1.1a62633145c07p-53},  // len 1
    {0x1.1a62633145c07p-54, 0x1.0000000000000p+0},  // len 2
    {0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bccp-1},  // len 4
    {0x1.d906bcf328d46p-1, 0x1.87de2a6aea963p-2},  // len 8
    {0x1.f6297cff75cb0p-1, 0x1.8f8b83c69a60ap-3},  // len 16
    {0x1.fd88da3d12526p-1, 0x1.917a6bc29b42cp-4},  // len 32
    {0x1.ff621e3796d7ep-1, 0x1.91f65f10dd814p-5},  // len 64
    {0x1.ffd886084cd0dp-1, 0x1.92155f7a3667ep-6},  // len 128
    {0x1.fff62169b92dbp-1, 0x1.921d1fcdec784p-7},  // len 256
    {0x1.fffd8858e8a92p-1, 0x1.921f0fe670071p-8},  // len 512
    {0x1.ffff621621d02p-1, 0x1.921f8becca4bap-9},  // len 1024
    {0x1.ffffd88586ee6p-1, 0x1.921faaee6472dp-10},  // len 2048
    {0x1.fffff62161a34p-1, 0x1.921fb2aecb360p-11},  // len 4096
    {0x1.fffffd8858675p-1, 0x1.921fb49ee4ea6p-12},  // len 8192
};
static_assert(std::ssize(stageSteps) == std::countr_zero(static_cast<unsigned>(maxTransformSize)),
              "one step for each stage of the largest transform");

bool isPowerOfTwo(int n)
{
    return n >= 1 && (n & (n - 1)) == 0;
}

std::int16_t checkedSize(int size)
{
    if (!isPowerOfTwo(size) || size > maxTransformSize)
        throw FFTTables::SizeError{};
    return static_cast<std::int16_t>(size);
}

}  // namespace

Complex FFTTables::stageStep(int len, std::int16_t direction)
{
    // Directions other than 1 and -1 come only from callers of
    // FFT::transform that ask for a multiple of the angle; their steps are
    // computed.
    if (direction != 1 && direction != -1) {
        const double theta = direction * pi / len;
        return {std::cos(theta), std::sin(theta)};
    }
    const Complex step = stageSteps[std::countr_zero(static_cast<unsigned>(len))];
    return {step.re, direction * step.im};
}

FFTTables::FFTTables(int size)
    : points(checkedSize(size)), bits(static_cast<std::int16_t>(std::countr_zero(static_cast<unsigned>(points))))
{
    // Every index fits the 16 bits of the tables (kernels.h).
    for (int i = 0; i < points; ++i) {
        const std::int16_t j = bitReverse(i);
        reversed.push_back(j);
        if (j > i) {
            pairs.push_back(static_cast<std::int16_t>(i));
            pairs.push_back(j);
        }
    }
    forward = computeTwiddles(1);
    inverse = computeTwiddles(-1);
}

std::int16_t FFTTables::bitReverse(int i) const
{
    int r = 0;
    for (int b = 0; b < bits; ++b) {
        r = 2 * r + (i & 1);
        i /= 2;
    }
    return static_cast<std::int16_t>(r);
}

FFTTables::Twiddles FFTTables::computeTwiddles(std::int16_t direction) const
{
    Twiddles t{AlignedVector<double>(points), AlignedVector<double>(points)};
    for (int len = 1; len < points; len *= 2) {
        const Complex step = stageStep(len, direction);
        const double stepRe = step.re;
        const double stepIm = step.im;
        double wRe = 1.0;
        double wIm = 0.0;
        for (int j = 0; j < len; ++j) {
            t.re[len + j] = wRe;
            t.im[len + j] = wIm;
            const double nextRe = wRe * stepRe - wIm * stepIm;
            wIm = wRe * stepIm + wIm * stepRe;
            wRe = nextRe;
        }
    }
    return t;
}

FFT::FFT(std::int16_t n, VectorUnit unit) : tables(n), kernels(kernelsFor(unit)), data(n) {}

void FFT::load(const double* values)
{
    double* re = data.re();
    double* im = data.im();
    for (int i = 0; i < tables.size(); ++i) {
        re[i] = values[i];
        im[i] = 0.0;
    }
    loadedReal = true;
}

void FFT::set(const Complex* values)
{
    double* re = data.re();
    double* im = data.im();
    for (int i = 0; i < tables.size(); ++i) {
        re[i] = values[i].re;
        im[i] = values[i].im;
    }
    loadedReal = false;
}

void FFT::transform(std::int16_t direction)
{
    double* re = data.re();
    double* im = data.im();
    const std::vector<std::int16_t>& pairs = tables.swapPairs();
    for (std::size_t p = 0; p < pairs.size(); p += 2) {
        std::swap(re[pairs[p]], re[pairs[p + 1]]);
        std::swap(im[pairs[p]], im[pairs[p + 1]]);
    }
    const bool tabled = direction == 1 || direction == -1;
    const FFTTables::Twiddles other = tabled ? FFTTables::Twiddles{} : tables.computeTwiddles(direction);
    const FFTTables::Twiddles& w = tabled ? tables.twiddles(direction) : other;
    kernels.stages(tables.plan(w), {re, im}, loadedReal);
    loadedReal = false;

    if (direction == -1) {
        // Dividing by a power of two and multiplying by its reciprocal give
        // the same correctly rounded result; the product is much faster.
        const double scale = 1.0 / tables.size();
        for (int i = 0; i < tables.size(); ++i) {
            re[i] = re[i] * scale;
            im[i] = im[i] * scale;
        }
    }
}

void FFT::checkIndex(int i) const
{
    if (i < 0 || i >= tables.size())
        throw RangeError{};
}

FFT::Element FFT::operator[](int i)
{
    checkIndex(i);
    loadedReal = false;
    return {data.re()[i], data.im()[i]};
}

Complex FFT::operator[](int i) const
{
    checkIndex(i);
    return {data.re()[i], data.im()[i]};
}

}  // namespace specgate_internal
