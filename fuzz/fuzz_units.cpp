// libFuzzer target: the gate on every vector unit this machine has against
// the plain reference arithmetic, bit for bit (peak, every sample, the count
// of clipped samples).
//
// Byte 0 chooses the block size (64 .. 4096) and byte 1 the threshold: a
// fixed redparam, or one placed exactly on a bin's magnitude, or one ulp
// below or above it; bytes 2-3 which bin. The rest are the samples (fewer
// than a block are zero-padded, and n is how many were given). A threshold
// on one of the largest bins leaves a few bins and so takes the inverse that
// skips groups of zeros. A full block of 4096 takes 4 + 2 * 4096 = 8196
// bytes, above libFuzzer's default -max_len of 4096: run it with
// -max_len=8196 and the whole blocks of fuzz/corpus_units as seeds (.ci/run
// and the README do).

#include "gate.h"
#include "reference.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace specgate;

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const auto blockSize = static_cast<std::int16_t>(64 << (data[0] % 7));
    std::vector<std::int16_t> block(blockSize, 0);
    const int n = static_cast<int>(std::min<std::size_t>((size - 4) / 2, blockSize));
    if (n == 0)
        return 0;
    std::memcpy(block.data(), data + 4, 2 * static_cast<std::size_t>(n));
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
