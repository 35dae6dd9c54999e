#pragma once

// A plain, literal implementation of the gate's arithmetic, kept apart from
// the program as the oracle that the fast code must match bit for bit.

#include <cstdint>
#include <vector>

namespace reference {

struct Complex {
    double re;
    double im;
};

// In place, radix-2, twiddles advanced by repeated multiplication; direction
// -1 divides by the size at the end.
void fft(std::vector<Complex>& data, int direction);

struct GateResult {
    double peak;
    std::vector<std::int16_t> samples;  // the whole block, the padded tail included
    int clippedSamples;                 // of samples[0 .. n), how many were beyond the 16-bit range
};

GateResult gateBlock(const std::int16_t* samples, int n, double redparam, int blockSize = 512);

struct StreamResult {
    std::vector<std::int16_t> samples;  // as many as were given
    std::vector<double> peaks;          // one a block
    long long clippedSamples;
};

// The samples gated block by block, as a stream of them is: the last block,
// if short, padded with zeros and its output cut back to the samples given.
StreamResult gateStream(const std::vector<std::int16_t>& samples, double redparam);

}  // namespace reference
