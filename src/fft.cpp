#include "fft.h"

#include <cmath>
#include <utility>

namespace {

constexpr double pi = 3.141592653589793;

Complex operator*(Complex a, Complex b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

bool isPowerOfTwo(std::int16_t n)
{
    return n >= 1 && (n & (n - 1)) == 0;
}

}  // namespace

FFT::FFT(std::int16_t n) : size(n), bits(0)
{
    if (!isPowerOfTwo(n))
        throw SizeError{};
    data.resize(n);
    for (std::int16_t m = n; m > 1; m /= 2)
        ++bits;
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
    for (std::int16_t i = 0; i < size; ++i)
        data[i] = {values[i], 0.0};
}

void FFT::set(const Complex* values)
{
    for (std::int16_t i = 0; i < size; ++i)
        data[i] = values[i];
}

void FFT::transform(std::int16_t direction)
{
    for (std::int16_t i = 0; i < size; ++i) {
        const std::int16_t j = bitReverse(i);
        if (j > i)
            std::swap(data[i], data[j]);
    }

    for (int len = 1; len < size; len *= 2) {
        const int step = 2 * len;
        const double theta = direction * pi / len;
        const Complex wstep = {std::cos(theta), std::sin(theta)};
        Complex w = {1.0, 0.0};
        for (int j = 0; j < len; ++j) {
            for (int i = j; i < size; i += step) {
                const Complex t = w * data[i + len];
                data[i + len] = {data[i].re - t.re, data[i].im - t.im};
                data[i] = {data[i].re + t.re, data[i].im + t.im};
            }
            w = w * wstep;
        }
    }

    if (direction == -1) {
        const double n = size;
        for (Complex& c : data)
            c = {c.re / n, c.im / n};
    }
}

Complex& FFT::operator[](int i)
{
    if (i < 0 || i >= size)
        throw RangeError{};
    return data[i];
}

const Complex& FFT::operator[](int i) const
{
    if (i < 0 || i >= size)
        throw RangeError{};
    return data[i];
}
