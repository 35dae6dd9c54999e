/*
 * Builds the tables of a radix-2 FFT once per size and runs in-place transforms with them. A
 * caller fills the data with load or set, calls transform, then reads the elements by index.
 * transform reorders the data, hands it to the butterfly kernel, and scales it for the inverse.
 * The loadedReal flag ties these steps together: it may be true only while every imaginary part is
 * known to be zero.
 */
#include "fft.h"

#include <cmath>
#include <utility>

namespace {

constexpr double pi = 3.141592653589793;

bool isPowerOfTwo(std::int16_t n)
{
    // Clearing the lowest set bit of a power of two leaves zero: 8 & 7 is 0, but 6 & 5 is 4. Zero
    // would pass that test too, hence n >= 1.
    return n >= 1 && (n & (n - 1)) == 0;
}

}  // namespace

FFTTables::FFTTables(std::int16_t n) : n(n), bitCount(0)
{
    if (!isPowerOfTwo(n))
        throw SizeError{};
    // For n = 8, m runs through 8, 4, 2 and bitCount becomes 3. bitReverse depends on it, so this
    // loop comes first.
    for (std::int16_t m = n; m > 1; m /= 2)
        ++bitCount;
    for (std::int16_t i = 0; i < n; ++i) {
        const std::int16_t j = bitReverse(i);
        reversed.push_back(j);
        // Each pair is listed once, from its smaller index; listing it twice would swap the
        // elements back. For n = 8 the pairs are (1, 4) and (3, 6).
        if (j > i) {
            pairs.push_back(i);
            pairs.push_back(j);
        }
    }
    forward = computeTwiddles(1);
    inverse = computeTwiddles(-1);
}

std::int16_t FFTTables::bitReverse(std::int16_t i) const
{
    std::int16_t r = 0;
    for (std::int16_t b = 0; b < bitCount; ++b) {
        // The lowest bit of i is pushed into r from the right: with 3 bits, i = 3 takes r through
        // 1, 3 and 6.
        r = static_cast<std::int16_t>(2 * r + (i & 1));
        i /= 2;
    }
    return r;
}

FFTTables::Twiddles FFTTables::computeTwiddles(std::int16_t direction) const
{
    Twiddles t{AlignedVector<double>(n), AlignedVector<double>(n)};
    for (int len = 1; len < n; len *= 2) {
        const double theta = direction * pi / len;
        const double stepRe = std::cos(theta);
        const double stepIm = std::sin(theta);
        double wRe = 1.0;
        double wIm = 0.0;
        for (int j = 0; j < len; ++j) {
            t.re[len + j] = wRe;
            t.im[len + j] = wIm;
            // The new real part waits in nextRe because the next line still needs the old wRe.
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
    for (std::int16_t i = 0; i < tables.size(); ++i) {
        re[i] = values[i];
        im[i] = 0.0;
    }
    loadedReal = true;
}

void FFT::set(const Complex* values)
{
    double* re = data.re();
    double* im = data.im();
    for (std::int16_t i = 0; i < tables.size(); ++i) {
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
    // Tables exist for 1 and -1 only; another direction gets factors computed for this call, and
    // other keeps them alive while w refers to them.
    const bool tabled = direction == 1 || direction == -1;
    const FFTTables::Twiddles other = tabled ? FFTTables::Twiddles{} : tables.computeTwiddles(direction);
    const FFTTables::Twiddles& w = tabled ? tables.twiddles(direction) : other;
    kernels.stages(re, im, tables.size(), w.re.data(), w.im.data(), loadedReal);
    // The result has imaginary parts in general, so a second transform must read them.
    loadedReal = false;

    if (direction == -1) {
        // Dividing by a power of two and multiplying by its reciprocal give
        // the same correctly rounded result; the product is much faster.
        const double scale = 1.0 / tables.size();
        for (std::int16_t i = 0; i < tables.size(); ++i) {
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
    // The returned Element lets the caller write the imaginary part, so the zero promise ends even
    // if it only reads. The const overload returns a copy and keeps the flag.
    loadedReal = false;
    return {data.re()[i], data.im()[i]};
}

Complex FFT::operator[](int i) const
{
    checkIndex(i);
    return {data.re()[i], data.im()[i]};
}
