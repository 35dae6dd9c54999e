#pragma once

#include "arithmetic/aligned.h"
#include "arithmetic/kernels.h"

#include <cstdint>
#include <vector>

namespace specgate_internal {

struct Complex {
    double re;
    double im;
};

// What every transform of one size needs, made once: the bit-reversal
// permutation and the twiddle factors of both directions. The factors are
// advanced by the same repeated complex multiplication that the transform
// describes, in the same order, so they hold exactly the values it would
// compute stage by stage.
class FFTTables {
public:
    struct SizeError {};  // the size is not a power of two from 1 to maxTransformSize

    // Any int, so that a size beyond 16 bits is refused rather than wrapped.
    explicit FFTTables(int size);

    std::int16_t size() const { return points; }
    std::int16_t bitReverse(int i) const;
    // reversal()[i] == bitReverse(i)
    const std::int16_t* reversal() const { return reversed.data(); }
    // The pairs (i, bitReverse(i)) with i < bitReverse(i), one after the other.
    const std::vector<std::int16_t>& swapPairs() const { return pairs; }

    // The factors of the stage of half-size len at len .. 2 len - 1.
    struct Twiddles {
        AlignedVector<double> re;
        AlignedVector<double> im;
    };
    // For direction 1 or -1 (the inverse's for any other).
    const Twiddles& twiddles(std::int16_t direction) const { return direction == 1 ? forward : inverse; }
    // What the block loops need of this size, with the factors w (of
    // twiddles, or of computeTwiddles for another direction) ...
    TransformPlan plan(const Twiddles& w) const { return {points, reversed.data(), w.re.data(), w.im.data()}; }
    // ... and with those of direction 1 or -1.
    TransformPlan plan(std::int16_t direction) const { return plan(twiddles(direction)); }
    Twiddles computeTwiddles(std::int16_t direction) const;
    // (cos theta, sin theta), theta = direction * pi / len: the step by which
    // the factors of the stage of half-size len (a power of two below
    // maxTransformSize) advance.
    static Complex stageStep(int len, std::int16_t direction);

private:
    std::int16_t points;
    std::int16_t bits;  // log2(points): the index bits that bitReverse reverses
    std::vector<std::int16_t> reversed;
    std::vector<std::int16_t> pairs;
    Twiddles forward;
    Twiddles inverse;
};

// In-place iterative radix-2 FFT of a power-of-two number of points:
// bit-reversal permutation, then butterfly stages whose twiddle factors are
// advanced by repeated complex multiplication. transform(1) computes
// X[k] = sum x[m] e^(+2 pi i k m / N); transform(-1) the inverse, including
// the division by N.
class FFT {
public:
    struct RangeError {};
    using SizeError = FFTTables::SizeError;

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

    std::int16_t bitReverse(std::int16_t i) const { return tables.bitReverse(i); }
    void load(const double* values);
    void set(const Complex* values);
    void transform(std::int16_t direction);

    // Range-checked: throws RangeError for i < 0 or i >= size.
    Element operator[](int i);
    Complex operator[](int i) const;

private:
    void checkIndex(int i) const;

    FFTTables tables;
    const Kernels& kernels;
    SplitComplex data;
    // Set by load, until the data is next touched: the stages then skip
    // arithmetic on the zero imaginary parts.
    bool loadedReal = false;
};

}  // namespace specgate_internal
