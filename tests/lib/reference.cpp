/*
 * Gates 16-bit samples in blocks: transform, clear the weak bins, transform back, round and clip.
 * The stream function cuts its input into blocks of 512 and hands each to the block function,
 * which runs the transform forward (direction 1) and then back (direction -1) over one buffer.
 * Blocks share no state, so a block's output depends only on its own samples and the threshold.
 */
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace reference {

namespace {

Complex times(Complex a, Complex b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

double magnitude(Complex c)
{
    return std::sqrt(c.re * c.re + c.im * c.im);
}

int reverseBits(int i, int bits)
{
    // With 3 bits, i = 1 takes r through 1, 2 and 4: the lowest bit ends up highest.
    int r = 0;
    for (int b = 0; b < bits; ++b) {
        r = 2 * r + (i & 1);
        i /= 2;
    }
    return r;
}

}  // namespace

void fft(std::vector<Complex>& data, int direction)
{
    const int size = static_cast<int>(data.size());
    // Starts at -1 so that 512, which takes ten halvings to reach 0, gives 9. The size must be a
    // power of two.
    int bits = -1;
    for (int m = size; m > 0; m /= 2)
        ++bits;

    for (int i = 0; i < size; ++i) {
        const int j = reverseBits(i, bits);
        // Each pair is swapped once, from its lower index; a second swap would undo the first.
        if (j > i)
            std::swap(data[i], data[j]);
    }
    for (int len = 1; len < size; len *= 2) {
        const double theta = direction * 3.141592653589793 / len;
        const Complex wstep = {std::cos(theta), std::sin(theta)};
        Complex w = {1.0, 0.0};
        for (int j = 0; j < len; ++j) {
            for (int i = j; i < size; i += 2 * len) {
                const Complex t = times(w, data[i + len]);
                // Written before data[i], whose old value both results need.
                data[i + len] = {data[i].re - t.re, data[i].im - t.im};
                data[i] = {data[i].re + t.re, data[i].im + t.im};
            }
            w = times(w, wstep);
        }
    }
    if (direction == -1) {
        for (Complex& c : data)
            c = {c.re / size, c.im / size};
    }
}

GateResult gateBlock(const std::int16_t* samples, int n, double redparam, int blockSize)
{
    const int N = blockSize;
    const double threshold = 10.0 * redparam;
    std::vector<Complex> data(N, Complex{0.0, 0.0});
    // n must not exceed blockSize; the places from n on stay zero.
    for (int i = 0; i < n; ++i)
        data[i].re = samples[i] / 32768.0;

    fft(data, 1);
    GateResult result{0.0, std::vector<std::int16_t>(N), 0};
    // Taken before any bin is cleared, and over bins 0 to N/2 - 1 only.
    for (int k = 0; k < N / 2; ++k) {
        if (magnitude(data[k]) > result.peak)
            result.peak = magnitude(data[k]);
    }
    for (Complex& bin : data) {
        if (magnitude(bin) < threshold)
            bin = {0.0, 0.0};
    }
    fft(data, -1);

    for (int i = 0; i < N; ++i) {
        double v = std::floor(data[i].re * 32768.0 + 0.5);
        // Counted before the clamp hides the excess, and not for the padding.
        result.clippedSamples += i < n && (v > 32767.0 || v < -32768.0);
        v = v > 32767.0 ? 32767.0 : v < -32768.0 ? -32768.0 : v;
        result.samples[i] = static_cast<std::int16_t>(v);
    }
    return result;
}

StreamResult gateStream(const std::vector<std::int16_t>& samples, double redparam)
{
    StreamResult result{{}, {}, 0};
    for (std::size_t start = 0; start < samples.size(); start += 512) {
        const int n = static_cast<int>(std::min<std::size_t>(512, samples.size() - start));
        std::vector<std::int16_t> block(512, 0);
        std::copy(samples.begin() + start, samples.begin() + start + n, block.begin());
        const GateResult gated = gateBlock(block.data(), n, redparam);
        result.samples.insert(result.samples.end(), gated.samples.begin(), gated.samples.begin() + n);
        result.peaks.push_back(gated.peak);
        result.clippedSamples += gated.clippedSamples;
    }
    return result;
}

}  // namespace reference
