#pragma once

#include "aligned.h"
#include "kernels.h"

#include <cstdint>
#include <vector>

struct Complex {
    double re;
    double im;
};

// In-place iterative radix-2 FFT of a power-of-two number of points:
// bit-reversal permutation, then butterfly stages whose twiddle factors are
// advanced by repeated complex multiplication. transform(1) computes
// X[k] = sum x[m] e^(+2 pi i k m / N); transform(-1) the inverse, including
// the division by N.
class FFT {
public:
    struct RangeError {};
    struct SizeError {};  // the size is not a power of two of at least 1

    // Elements are stored as separate arrays of real and imaginary parts (so
    // that the butterflies vectorize); this refers to one of them.
    struct Element {
        double& re;
        double& im;
        Element& operator=(const Complex& c)
        {
            re = c.re;
            im = c.im;
            return *this;
        }
        Element& operator=(const Element& other) { return *this = Complex(other); }
        operator Complex() const { return {re, im}; }
    };

    explicit FFT(std::int16_t n, VectorUnit unit = bestVectorUnit());

    std::int16_t bitReverse(std::int16_t i) const;
    void load(const double* values);
    void set(const Complex* values);
    void transform(std::int16_t direction);

    // Range-checked: throws RangeError for i < 0 or i >= size.
    Element operator[](int i);
    Complex operator[](int i) const;

    // The hot path, for a caller that fills and reads the data itself with
    // indices in range by construction: real() and imag() are the unchecked
    // arrays. Such a caller stores element i at position reversal()[i] and
    // calls transformReordered, which runs the butterfly stages alone: no
    // permutation and no division by size. `input` is what the caller
    // promises about the data (kernels.h).
    double* real() { return re; }
    double* imag()
    {
        loadedReal = false;
        return im;
    }
    const std::int16_t* reversal() const { return reversed.data(); }
    void transformReordered(std::int16_t direction, Input input);

private:
    struct Twiddles {
        AlignedVector<double> re;  // stage len's factors at len .. 2 len - 1
        AlignedVector<double> im;
    };
    Twiddles twiddlesFor(std::int16_t direction) const;
    void checkIndex(int i) const;

    // Real parts, then imaginary parts, in one allocation; see the constructor.
    AlignedVector<double> storage;
    double* re;
    double* im;
    std::int16_t size;
    std::int16_t bits;
    std::vector<std::int16_t> reversed;  // bitReverse(i) for every i
    // The pairs (i, bitReverse(i)) with i < bitReverse(i), exchanged by the
    // permutation.
    std::vector<std::int16_t> swapPairs;
    Twiddles forward;
    Twiddles inverse;
    const Kernels& kernels;
    // Set by load: the stages then skip arithmetic on the zero imaginary parts.
    bool loadedReal = false;
};
