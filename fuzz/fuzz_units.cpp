// libFuzzer target: the gate on every vector unit this machine has against
// the plain reference arithmetic, bit for bit (peak, every sample, the count
// of clipped samples), on blocks of 512 samples, the size that every door
// (the file call, the streaming gate, the Python and JavaScript packages)
// gates.
//
// The input:
//   0     the threshold: redparam's bits as bytes 1-8 give them, any double
//         (negative, NaN, infinite, subnormal, one whose ten times
//         overflows), or placed exactly on a bin's magnitude, or one ulp
//         below or above it;
//   1-8   redparam's bits;
//   9-10  which bin;
//   11-12 how many samples are valid: a whole block where the top bit of
//         byte 11 is clear, else 1 + (bytes 11-12 without it) % 512;
//   13    how the block is filled: with the top bit clear, the samples that
//         follow are repeated until the block is full (zeros if none follow);
//         with it set, noise of amplitude 2^(byte 13 % 16) - 1 from a seed,
//         the next 4 bytes, added to the repeated samples.
// The block is filled whatever the input's length, so that short inputs
// give whole blocks (a shortening mutation would otherwise leave a zero
// tail). A threshold on one of the largest bins leaves a few bins and so
// takes the inverse that skips groups of zeros. The seeds in
// fuzz/corpus_units hold whole blocks: 14 + 2 * 512 = 1038 bytes.

#include "arithmetic/gate.h"
#include "reference.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace specgate_internal;

namespace {

constexpr std::size_t headerSize = 14;
constexpr int blockSize = 512;

double binMagnitude(const std::vector<std::int16_t>& block, int bin)
{
    std::vector<reference::Complex> spectrum(block.size(), reference::Complex{0.0, 0.0});
    for (std::size_t i = 0; i < block.size(); ++i)
        spectrum[i].re = block[i] / 32768.0;
    reference::fft(spectrum, 1);
    const reference::Complex c = spectrum[bin];
    return std::sqrt(c.re * c.re + c.im * c.im);
}

double chooseRedparam(std::uint8_t how, double given, const std::vector<std::int16_t>& block, int bin)
{
    if (how % 4 == 0)
        return given;
    const double m = binMagnitude(block, bin);
    switch (how % 4) {
    case 1:
        return m / 10.0;  // 10 * (m / 10) may round away from m: then next to it
    case 2:
        return std::nextafter(m, 0.0) / 10.0;
    default:
        return std::nextafter(m, INFINITY) / 10.0;
    }
}

// The block as byte 13 asks, from the samples after the header.
std::vector<std::int16_t> filledBlock(std::uint8_t fill, const std::uint8_t* rest, std::size_t size)
{
    std::vector<std::int16_t> block(blockSize, 0);
    const std::size_t given = size / 2;
    for (int i = 0; i < blockSize && given > 0; ++i) {
        const std::size_t at = 2 * (static_cast<std::size_t>(i) % given);
        block[i] = static_cast<std::int16_t>(rest[at] | rest[at + 1] << 8);
    }
    if (fill & 0x80) {
        std::uint32_t seed = 0;
        std::memcpy(&seed, rest, std::min<std::size_t>(size, sizeof seed));
        const int amplitude = (1 << (fill % 16)) - 1;
        for (std::int16_t& s : block) {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 8) % (2u * amplitude + 1)) - amplitude;
            s = static_cast<std::int16_t>(std::clamp(s + noise, -32768, 32767));
        }
    }
    return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < headerSize)
        return 0;
    double given = 0.0;
    std::memcpy(&given, data + 1, sizeof given);
    const int n = data[11] & 0x80 ? 1 + ((data[11] & 0x7f) << 8 | data[12]) % blockSize : blockSize;
    std::vector<std::int16_t> block = filledBlock(data[13], data + headerSize, size - headerSize);
    // The reader pads a short block with zeros.
    std::fill(block.begin() + n, block.end(), 0);
    const int bin = (data[9] | data[10] << 8) % blockSize;
    const double redparam = chooseRedparam(data[0], given, block, bin);

    const reference::GateResult expected = reference::gateBlock(block.data(), n, redparam, blockSize);
    std::vector<std::int16_t> out(blockSize);
    for (VectorUnit unit : allVectorUnits) {
        if (!isAvailable(unit))
            continue;
        BlockGate gate(blockSize, redparam, unit, Clipping::counted);
        const BlockGate::Result gated = gate.processBlock(block.data(), n, out.data());
        if (std::bit_cast<std::uint64_t>(gated.peak) != std::bit_cast<std::uint64_t>(expected.peak) ||
            out != expected.samples || gated.clippedSamples != expected.clippedSamples)
            std::abort();
    }
    return 0;
}
