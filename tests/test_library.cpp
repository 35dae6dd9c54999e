// The streaming gate of the C interface: any chunking gives, block for
// block, the plain reference arithmetic's samples and peaks; misuse and
// missing units come back as statuses, per thread.

#include "reference.h"
#include "specgate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lets unique_ptr release the C handle, also when a failed ASSERT leaves the test early.
struct GateDeleter {
    void operator()(specgate_gate* gate) const { specgate_gate_free(gate); }
};
using Gate = std::unique_ptr<specgate_gate, GateDeleter>;

// Loud enough that gating clips some samples, with quiet stretches that are
// gated to silence.
std::vector<std::int16_t> signal(std::size_t count)
{
    std::vector<std::int16_t> s(count);
    unsigned seed = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same on each run.
        seed = seed * 1103515245 + 12345;
        // Of each 4500 samples the first 1500 stay within 30, the other 3000 within 30000.
        const int amplitude = i / 1500 % 3 == 0 ? 30 : 30000;
        // The remainder lies in 0 to 2 * amplitude, so the sample lies in -amplitude to amplitude:
        // for 30, 0 to 60 becomes -30 to 30.
        s[i] = static_cast<std::int16_t>(static_cast<int>((seed >> 8) % (2 * amplitude + 1)) - amplitude);
    }
    return s;
}

// What one stream gave: as many samples as went in, and one peak for each block, a short last one
// included.
struct Gated {
    std::vector<std::int16_t> samples;
    std::vector<double> peaks;
};

// Feeds the samples in chunks whose lengths are taken from the list in turn, then finishes the
// stream. A length of 0 is allowed, but a list of zeros alone would never end the loop.
Gated pushInChunks(specgate_gate* gate, const std::vector<std::int16_t>& samples,
                   const std::vector<std::size_t>& chunks)
{
    Gated result;
    std::size_t position = 0;
    for (std::size_t i = 0; position < samples.size(); ++i) {
        const std::size_t n = std::min(chunks[i % chunks.size()], samples.size() - position);
        // The blocks this push completes, counting what the gate still holds. With chunks of 7000,
        // the first push gives 13 blocks and leaves 344 samples; 2000 more make 2344, so 4 blocks
        // and 296 left.
        const std::size_t room = (specgate_gate_pending(gate) + n) / SPECGATE_BLOCK_SIZE;
        std::vector<std::int16_t> gated(room * SPECGATE_BLOCK_SIZE);
        std::vector<double> peaks(room);
        // A value that no push here can return, so a call that left the count unwritten would
        // show.
        std::size_t blocks = 99;
        EXPECT_EQ(specgate_gate_push(gate, samples.data() + position, n, gated.data(), peaks.data(), &blocks),
                  SPECGATE_OK);
        EXPECT_EQ(blocks, room);
        result.samples.insert(result.samples.end(), gated.begin(), gated.end());
        result.peaks.insert(result.peaks.end(), peaks.begin(), peaks.end());
        position += n;
    }
    // Has to be read before finish, which empties the gate. It is also the room finish needs: the
    // short block comes out at its own length, not padded to 512.
    const std::size_t pending = specgate_gate_pending(gate);
    std::vector<std::int16_t> gated(pending);
    double peak = -1;
    std::size_t blocks = 99;
    EXPECT_EQ(specgate_gate_finish(gate, gated.data(), &peak, &blocks), SPECGATE_OK);
    EXPECT_EQ(blocks, pending > 0 ? 1u : 0u);
    result.samples.insert(result.samples.end(), gated.begin(), gated.end());
    // With nothing pending there is no last block, and the -1 in peak must not be taken for one.
    if (blocks == 1)
        result.peaks.push_back(peak);
    EXPECT_EQ(specgate_gate_pending(gate), 0u);
    return result;
}

// The expected result, made block by block without the library's gate. A short last block is
// filled up with zeros for the arithmetic, but only its own n samples are kept: 513 samples give a
// second block of 1 sample and 511 zeros.
Gated referenceGate(const std::vector<std::int16_t>& samples, double redparam)
{
    Gated result;
    for (std::size_t start = 0; start < samples.size(); start += SPECGATE_BLOCK_SIZE) {
        const int n = static_cast<int>(std::min<std::size_t>(SPECGATE_BLOCK_SIZE, samples.size() - start));
        std::vector<std::int16_t> block(SPECGATE_BLOCK_SIZE, 0);
        std::copy(samples.begin() + start, samples.begin() + start + n, block.begin());
        const reference::GateResult gated = reference::gateBlock(block.data(), n, redparam);
        result.samples.insert(result.samples.end(), gated.samples.begin(), gated.samples.begin() + n);
        result.peaks.push_back(gated.peak);
    }
    return result;
}

TEST(Library, AnyChunkingGivesTheReferenceOnEveryUnit)
{
    // The lengths put block ends in different places: 511 and 1 complete a block with a single
    // sample; 513 leaves one over, 0 changes nothing, and 1023 then completes two blocks at once.
    const std::vector<std::vector<std::size_t>> chunkings = {
        {1}, {511, 1}, {512}, {513, 0, 1023}, {7000}, {100000}};
    // No samples, one, and the lengths around a block's end; 9000 ends in a short block of 296.
    for (const std::size_t count : {0, 1, 511, 512, 513, 9000}) {
        const std::vector<std::int16_t> samples = signal(count);
        const Gated expected = referenceGate(samples, 0.8);
        for (const specgate_unit unit : {SPECGATE_UNIT_BEST, SPECGATE_UNIT_PORTABLE, SPECGATE_UNIT_SSE2, SPECGATE_UNIT_AVX2}) {
            if (!specgate_unit_available(unit))
                continue;
            const Gate gate(specgate_gate_new(0.8, unit));
            ASSERT_NE(gate, nullptr);
            for (const std::vector<std::size_t>& chunks : chunkings) {
                // The same gate takes stream after stream: finish leaves nothing behind.
                const Gated gated = pushInChunks(gate.get(), samples, chunks);
                // Compared for equality, peaks too, with no tolerance: a unit that rounds
                // differently from the reference fails.
                EXPECT_EQ(gated.samples, expected.samples) << count << " samples, unit " << unit << ", chunk " << chunks[0];
                EXPECT_EQ(gated.peaks, expected.peaks) << count << " samples, unit " << unit << ", chunk " << chunks[0];
            }
        }
    }
}

TEST(Library, MisuseIsAStatusWithAMessage)
{
    const Gate gate(specgate_gate_new(1.0, SPECGATE_UNIT_BEST));
    // 600 samples complete one block and would leave 88 pending, had the push been accepted.
    const std::vector<std::int16_t> samples(600, 100);
    // No room given, though a block completes.
    EXPECT_EQ(specgate_gate_push(gate.get(), samples.data(), samples.size(), nullptr, nullptr, nullptr),
              SPECGATE_INVALID_ARGUMENT);
    EXPECT_EQ(specgate_last_failure()->status, SPECGATE_INVALID_ARGUMENT);
    EXPECT_STREQ(specgate_last_failure()->message, "Invalid argument");
    EXPECT_EQ(specgate_gate_pending(gate.get()), 0u);  // nothing was taken
    // Fewer samples than a block need no room.
    EXPECT_EQ(specgate_gate_push(gate.get(), samples.data(), 100, nullptr, nullptr, nullptr), SPECGATE_OK);
    EXPECT_EQ(specgate_gate_pending(gate.get()), 100u);
    // The 100 samples taken above are pending, so finish has a block to give and needs room for
    // it.
    EXPECT_EQ(specgate_gate_finish(gate.get(), nullptr, nullptr, nullptr), SPECGATE_INVALID_ARGUMENT);
    EXPECT_EQ(specgate_gate_push(nullptr, samples.data(), 1, nullptr, nullptr, nullptr), SPECGATE_INVALID_ARGUMENT);
    specgate_gate_free(nullptr);
}

// (A unit outside the enumeration would be undefined behaviour in C++, so
// the failures here are a unit this machine lacks, and a null gate.)
TEST(Library, UnitsAndTheLastFailureOfEachThread)
{
    EXPECT_TRUE(specgate_unit_available(SPECGATE_UNIT_BEST));
    EXPECT_TRUE(specgate_unit_available(SPECGATE_UNIT_PORTABLE));
    for (const specgate_unit unit : {SPECGATE_UNIT_SSE2, SPECGATE_UNIT_AVX2}) {
        if (!specgate_unit_available(unit)) {
            // A unit the machine lacks gives a null gate and not another unit in its place, and
            // the reason is left in the last failure.
            EXPECT_EQ(specgate_gate_new(1.0, unit), nullptr);
            EXPECT_EQ(specgate_last_failure()->status, SPECGATE_INVALID_ARGUMENT);
        }
    }

    specgate_failure seen{};
    // A new thread has its own last failure, so it starts at SPECGATE_OK even where the loop above
    // has just left a failure in this one.
    std::thread([&] {
        EXPECT_EQ(specgate_last_failure()->status, SPECGATE_OK);  // before any failure of this thread
        EXPECT_EQ(specgate_gate_push(nullptr, nullptr, 0, nullptr, nullptr, nullptr), SPECGATE_INVALID_ARGUMENT);
        // Copied, not kept as a pointer, because it is looked at after the thread has ended.
        seen = *specgate_last_failure();
        // Asking about a unit is no failure: the last one stays.
        specgate_unit_available(SPECGATE_UNIT_AVX2);
        EXPECT_EQ(specgate_last_failure()->status, SPECGATE_INVALID_ARGUMENT);
    }).join();
    EXPECT_EQ(seen.status, SPECGATE_INVALID_ARGUMENT);
    EXPECT_EQ(seen.role, SPECGATE_NO_FILE);
    // The failure of the thread before must not show in this one either.
    std::thread([] { EXPECT_EQ(specgate_last_failure()->status, SPECGATE_OK); }).join();
}

TEST(Library, VersionIsTheProjects)
{
    EXPECT_STREQ(specgate_version(), SPECGATE_VERSION);
}

}  // namespace
