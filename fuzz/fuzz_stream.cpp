// libFuzzer target: the streaming gate of specgate.h (specgate_gate_push,
// specgate_gate_finish and specgate_gate_pending_samples) fed in chunks
// that end on a block boundary, one sample before it or one after, against
// one whole push of the same samples and against the plain reference
// arithmetic, bit for bit (every sample, clipped ones included, every peak
// as a double), with the counts of blocks and pending samples that each
// call reports and the pending samples themselves; a stream may be carried
// to a new gate midway through its pending samples, as a saved gate is.
//
// The input:
//   0      the vector unit in bits 0-1 (portable, SSE2, AVX2, or portable
//          again; among those this machine has); bit 2 generated samples
//          instead of the input's; bit 3 the stream carried to a new gate
//          after the push that byte 11 names;
//   1-8    redparam's bits, any double;
//   9-10   how many samples, below 8192;
//   11     for generated samples their amplitude, 2^(byte % 16) - 1, for
//          noise from a seed in bytes 12-15, over which a tone comes and
//          goes; the push after which a stream is carried, byte % 16;
//   16     the length of the chunk schedule, byte % 64, whose bytes follow,
//          one a push, taken in turn: with k = (byte / 4) % 4 whole blocks
//          more, a push to the next block boundary (byte % 4 = 0), one
//          sample short of it (1) or one beyond it (2); byte % 4 = 3 pushes
//          byte / 16 samples (0 .. 15). With no schedule, the samples go in
//          one push;
//   then   the samples, little-endian, repeated to the count (zeros if
//          there are none), so that any sample value (full scale, which
//          gating clips) comes from the input.
// The gate is used twice: finish leaves it empty for a new stream.

#include "reference.h"
#include "specgate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t block = SPECGATE_BLOCK_SIZE;
constexpr std::size_t headerSize = 17;

struct Gated {
    std::vector<std::int16_t> samples;
    std::vector<double> peaks;
};

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]))
            return false;
    }
    return true;
}

bool operator==(const Gated& a, const Gated& b)
{
    return a.samples == b.samples && sameBits(a.peaks, b.peaks);
}

// The next chunk's size by one byte of the schedule, pending samples held.
std::size_t chunkSize(std::uint8_t choice, std::size_t pending)
{
    if (choice % 4 == 3)
        return choice / 16;
    const std::size_t boundary = block - pending + (choice / 4) % 4 * block;
    return choice % 4 == 0 ? boundary : choice % 4 == 1 ? boundary - 1 : boundary + 1;
}

struct FreeGate {
    void operator()(specgate_gate* gate) const { specgate_gate_free(gate); }
};
using Gate = std::unique_ptr<specgate_gate, FreeGate>;

// The samples pushed in chunks by the schedule, then finished; aborts where
// a call fails or reports other counts or pending samples than it must.
// After push number carryAfter (if any), the stream goes on in a new gate,
// which takes the first one's pending samples.
Gated pushAndFinish(Gate& gate, double redparam, specgate_unit unit, const std::vector<std::int16_t>& samples,
                    const std::uint8_t* schedule, std::size_t scheduleSize, std::size_t carryAfter)
{
    Gated result;
    std::size_t position = 0;
    std::size_t emptyPushes = 0;  // in a row: a schedule of nothing but them ends with the rest at once
    std::vector<std::int16_t> pendingSamples(block);
    for (std::size_t i = 0; position < samples.size(); ++i) {
        const std::size_t pending = specgate_gate_pending(gate.get());
        const bool scheduled = scheduleSize > 0 && emptyPushes <= scheduleSize;
        const std::size_t n = std::min(scheduled ? chunkSize(schedule[i % scheduleSize], pending) : samples.size(),
                                       samples.size() - position);
        emptyPushes = n == 0 ? emptyPushes + 1 : 0;
        const std::size_t room = (pending + n) / block;
        std::vector<std::int16_t> gated(room * block);
        std::vector<double> peaks(room);
        std::size_t blocks = ~std::size_t{0};
        if (specgate_gate_push(gate.get(), samples.data() + position, n, gated.data(), peaks.data(), &blocks) !=
                SPECGATE_OK ||
            blocks != room || specgate_gate_pending(gate.get()) != (pending + n) % block)
            std::abort();
        result.samples.insert(result.samples.end(), gated.begin(), gated.end());
        result.peaks.insert(result.peaks.end(), peaks.begin(), peaks.end());
        position += n;
        // The pending samples are the last ones pushed that make no block.
        const std::size_t held = specgate_gate_pending_samples(gate.get(), pendingSamples.data());
        if (held != (pending + n) % block ||
            !std::equal(pendingSamples.begin(), pendingSamples.begin() + static_cast<std::ptrdiff_t>(held),
                        samples.begin() + static_cast<std::ptrdiff_t>(position - held)))
            std::abort();
        if (i == carryAfter) {
            Gate next(specgate_gate_new(redparam, unit));
            if (next == nullptr ||
                specgate_gate_push(next.get(), pendingSamples.data(), held, nullptr, nullptr, &blocks) != SPECGATE_OK ||
                blocks != 0 || specgate_gate_pending(next.get()) != held)
                std::abort();
            gate = std::move(next);
        }
    }
    const std::size_t pending = specgate_gate_pending(gate.get());
    std::vector<std::int16_t> gated(pending);
    double peak = NAN;
    std::size_t blocks = ~std::size_t{0};
    if (specgate_gate_finish(gate.get(), gated.data(), &peak, &blocks) != SPECGATE_OK ||
        blocks != (pending > 0 ? 1u : 0u) || specgate_gate_pending(gate.get()) != 0 ||
        specgate_gate_pending_samples(gate.get(), nullptr) != 0)
        std::abort();
    result.samples.insert(result.samples.end(), gated.begin(), gated.end());
    if (blocks == 1)
        result.peaks.push_back(peak);
    return result;
}

Gated referenceGate(const std::vector<std::int16_t>& samples, double redparam)
{
    Gated result;
    for (std::size_t start = 0; start < samples.size(); start += block) {
        const int n = static_cast<int>(std::min(block, samples.size() - start));
        std::vector<std::int16_t> padded(block, 0);
        std::copy(samples.begin() + start, samples.begin() + start + n, padded.begin());
        const reference::GateResult gated = reference::gateBlock(padded.data(), n, redparam);
        result.samples.insert(result.samples.end(), gated.samples.begin(), gated.samples.begin() + n);
        result.peaks.push_back(gated.peak);
    }
    return result;
}

std::vector<std::int16_t> signal(std::size_t count, std::uint8_t amplitudeBits, std::uint32_t seed)
{
    const int amplitude = (1 << (amplitudeBits % 16)) - 1;
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int noise = static_cast<int>((seed >> 8) % (2u * amplitude + 1)) - amplitude;
        const int tone = i / 700 % 2 == 0 ? 0 : i % 30 < 15 ? 8000 : -8000;
        samples[i] = static_cast<std::int16_t>(std::clamp(noise + tone, -32768, 32767));
    }
    return samples;
}

// The input's samples, little-endian, repeated to count (zeros if none).
std::vector<std::int16_t> givenSamples(std::size_t count, const std::uint8_t* bytes, std::size_t size)
{
    std::vector<std::int16_t> samples(count, 0);
    const std::size_t given = size / 2;
    for (std::size_t i = 0; i < count && given > 0; ++i) {
        const std::size_t at = 2 * (i % given);
        samples[i] = static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
    }
    return samples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < headerSize)
        return 0;
    constexpr specgate_unit units[] = {SPECGATE_UNIT_PORTABLE, SPECGATE_UNIT_SSE2, SPECGATE_UNIT_AVX2,
                                       SPECGATE_UNIT_PORTABLE};
    specgate_unit unit = units[data[0] % 4];
    if (!specgate_unit_available(unit))
        unit = SPECGATE_UNIT_PORTABLE;
    const bool generated = (data[0] & 4) != 0;
    const std::size_t carryAfter = (data[0] & 8) != 0 ? data[11] % 16 : ~std::size_t{0};
    double redparam = 0.0;
    std::memcpy(&redparam, data + 1, sizeof redparam);
    const std::size_t count = (data[9] | data[10] << 8) % 8192;
    const std::size_t scheduleSize = std::min<std::size_t>(data[16] % 64, size - headerSize);
    const std::uint8_t* schedule = data + headerSize;
    std::uint32_t seed = 0;
    std::memcpy(&seed, data + 12, sizeof seed);
    const std::vector<std::int16_t> samples =
        generated ? signal(count, data[11], seed)
                  : givenSamples(count, schedule + scheduleSize, size - headerSize - scheduleSize);

    Gate chunked(specgate_gate_new(redparam, unit));
    Gate whole(specgate_gate_new(redparam, unit));
    if (chunked == nullptr || whole == nullptr)
        std::abort();
    const Gated expected = referenceGate(samples, redparam);
    if (!(pushAndFinish(whole, redparam, unit, samples, nullptr, 0, ~std::size_t{0}) == expected))
        std::abort();
    for (int stream = 0; stream < 2; ++stream) {
        if (!(pushAndFinish(chunked, redparam, unit, samples, schedule, scheduleSize, carryAfter) == expected))
            std::abort();
    }
    return 0;
}
