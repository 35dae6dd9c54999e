#include "fft.h"


#include <cmath>
#include <utility>

namespace {

constexpr double pi = 3.141592653589793;

bool isPowerOfTwo(std::int16_t n)
{
    return n >= 1 && (n & (n - 1)) == 0;
}

}  // namespace

FFT::FFT(std::int16_t n, VectorUnit unit) : size(n), bits(0), kernels(kernelsFor(unit))
{
    if (!isPowerOfTwo(n))
        throw SizeError{};
    // The imaginary parts start 64 bytes past a multiple of 4 KiB from the
    // real parts: at an exact multiple, a load of re[j] after a store to im[j]
    // looks like a dependency to the processor and stalls (4K aliasing).
    const int gap = 8;  // doubles
    storage.resize(2 * static_cast<std::size_t>(n) + gap);
    re = storage.data();
    im = storage.data() + n + gap;
    for (std::int16_t m = n; m > 1; m /= 2)
        ++bits;
    for (std::int16_t i = 0; i < n; ++i) {
        const std::int16_t j = bitReverse(i);
        reversed.push_back(j);
        if (j > i) {
            swapPairs.push_back(i);
            swapPairs.push_back(j);
        }
    }
    forward = twiddlesFor(1);
    inverse = twiddlesFor(-1);
}

// The factors that each stage advances by repeated multiplication, in the
// same order, so that they hold exactly the values the stage would compute.
FFT::Twiddles FFT::twiddlesFor(std::int16_t direction) const
{
    Twiddles t{AlignedVector<double>(size), AlignedVector<double>(size)};
    for (int len = 1; len < size; len *= 2) {
        const double theta = direction * pi / len;
        const double stepRe = std::cos(theta);
        const double stepIm = std::sin(theta);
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

std::int16_t FFT::bitReverse(std::int16_t i) const
{
    std::int16_t r = 0;
    for (std::int16_t b = 0; b < bits; ++b) {
        r = static_cast<std::int16_t>(2 * r + (i & 1));
        i /= 2;
    }
    return r;
}

void FFT::load(const double* values)
{
    for (std::int16_t i = 0; i < size; ++i) {
        re[i] = values[i];
        im[i] = 0.0;
    }
    loadedReal = true;
}

void FFT::set(const Complex* values)
{
    for (std::int16_t i = 0; i < size; ++i) {
        re[i] = values[i].re;
        im[i] = values[i].im;
    }
    loadedReal = false;
}

void FFT::transform(std::int16_t direction)
{
    for (std::size_t p = 0; p < swapPairs.size(); p += 2) {
        std::swap(re[swapPairs[p]], re[swapPairs[p + 1]]);
        std::swap(im[swapPairs[p]], im[swapPairs[p + 1]]);
    }
    transformReordered(direction, loadedReal ? Input::real : Input::general);

    if (direction == -1) {
        // Dividing by a power of two and multiplying by its reciprocal give
        // the same correctly rounded result; the product is much faster.
        const double scale = 1.0 / size;
        for (std::int16_t i = 0; i < size; ++i) {
            re[i] = re[i] * scale;
            im[i] = im[i] * scale;
        }
    }
}

void FFT::transformReordered(std::int16_t direction, Input input)
{
    const Twiddles other = direction == 1 || direction == -1 ? Twiddles{} : twiddlesFor(direction);
    const Twiddles& w = direction == 1 ? forward : direction == -1 ? inverse : other;
    kernels.stages(re, im, size, w.re.data(), w.im.data(), input);
    loadedReal = false;
}

void FFT::checkIndex(int i) const
{
    if (i < 0 || i >= size)
        throw RangeError{};
}

FFT::Element FFT::operator[](int i)
{
    checkIndex(i);
    loadedReal = false;
    return {re[i], im[i]};
}

Complex FFT::operator[](int i) const
{
    checkIndex(i);
    return {re[i], im[i]};
}
