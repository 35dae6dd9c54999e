// libFuzzer target: the gate on every vector unit this machine has against
// the plain reference arithmetic, bit for bit (peak, every sample, the count
// of clipped samples).
//
// The first eight bytes choose:
//   0     the block size, 64 .. 4096;
//   1     the threshold: a fixed redparam, or one placed exactly on a bin's
//         magnitude, or one ulp below or above it;
//   2-3   which bin;
//   4-5   how many samples are valid: a whole block where the top bit of
//         byte 4 is clear, else 1 + (bytes 4-5 without it) % block size;
//   6     how the block is filled: with the top bit clear, the samples that
//         follow are repeated until the block is full (zeros if none follow);
//         with it set, noise of amplitude 2^(byte 6 % 16) - 1 from a seed,
//         bytes 8-11, added to the repeated samples;
//   7     unused.
// The block is filled whatever the input's length, so that short inputs
// give whole blocks of every size (a shortening mutation would otherwise
// leave a zero tail). A threshold on one of the largest bins leaves a few
// bins and so takes the inverse that skips groups of zeros. The seeds in
// fuzz/corpus_units hold whole blocks of 512, 2048 and 4096 samples; the
// largest takes 8 + 2 * 4096 = 8200 bytes, above libFuzzer's default
// -max_len of 4096: run it with -max_len=8200 (.ci/run does).

#include "arithmetic/gate.h"
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace specgate;

namespace {

constexpr std::size_t headerSize = 8;

double binMagnitude(const std::vector<std::int16_t>& block, int bin)
{
    std::vector<reference::Complex> spectrum(block.size(), reference::Complex{0.0, 0.0});
    for (std::size_t i = 0; i < block.size(); ++i)
        spectrum[i].re = block[i] / 32768.0;
    reference::fft(spectrum, 1);
    const reference::Complex c = spectrum[bin];
    return std::sqrt(c.re * c.re + c.im * c.im);
}

double chooseRedparam(std::uint8_t how, const std::vector<std::int16_t>& block, int bin)
{
    constexpr double fixed[] = {0.0, 0.05, 0.3, 1.0, 4.0, 1e9};
    if (how < 6)
        return fixed[how];
    const double m = binMagnitude(block, bin);
    switch (how % 3) {
    case 0:
        return m / 10.0;  // 10 * (m / 10) may round away from m: then next to it
    case 1:
        return std::nextafter(m, 0.0) / 10.0;
    default:
        return std::nextafter(m, INFINITY) / 10.0;
    }
}

// The block as byte 6 asks, from the samples after the first eight bytes.
std::vector<std::int16_t> filledBlock(int blockSize, std::uint8_t fill, const std::uint8_t* rest, std::size_t size)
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
    const auto blockSize = static_cast<std::int16_t>(64 << (data[0] % 7));
    const int n = data[4] & 0x80 ? 1 + ((data[4] & 0x7f) << 8 | data[5]) % blockSize : blockSize;
    std::vector<std::int16_t> block = filledBlock(blockSize, data[6], data + headerSize, size - headerSize);
    // The reader pads a short block with zeros.
    std::fill(block.begin() + n, block.end(), 0);
    const int bin = (data[2] | data[3] << 8) % blockSize;
    const double redparam = chooseRedparam(data[1] % 12, block, bin);

    const reference::GateResult expected = reference::gateBlock(block.data(), n, redparam, blockSize);
    std::vector<std::int16_t> out(blockSize);
    for (VectorUnit unit : allVectorUnits) {
        if (!isAvailable(unit))
            continue;
        BlockGate gate(blockSize, redparam, unit, Clipping::counted);
        const BlockGate::Result gated = gate.processBlock(block.data(), n, out.data());
        if (gated.peak != expected.peak || out != expected.samples ||
            gated.clippedSamples != expected.clippedSamples)
            std::abort();
    }
    return 0;
}
