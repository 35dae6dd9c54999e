#pragma once

#include <cstdint>
#include <vector>

struct Complex {
    double re;
    double im;
};

// In-place iterative radix-2 FFT of a power-of-two number of points.
// transform(1) computes X[k] = sum x[m] e^(+2 pi i k m / N); transform(-1)
// computes the inverse with the division by N.
class FFT {
public:
    struct RangeError {};
    struct SizeError {};  // the size is not a power of two of at least 1

    explicit FFT(std::int16_t n);

    std::int16_t bitReverse(std::int16_t i) const;
    void load(const double* values);
    void set(const Complex* values);
    void transform(std::int16_t direction);

    Complex& operator[](int i);
    const Complex& operator[](int i) const;

private:
    std::vector<Complex> data;
    std::int16_t size;
    std::int16_t bits;
};
