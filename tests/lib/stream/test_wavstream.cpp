// The WAV stream (stream/wavstream.h), the one home of the file rules, held
// to them as plainly written here and to the reference arithmetic, in any
// chunking: the header carried through as it is, the data size signed and
// halved, bytes past it left out, a last odd byte a sample's low byte,
// missing samples gated as zeros; and the short header refused.

#include "errors.h"
#include "fixtures.h"
#include "reference.h"
#include "stream/wavstream.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <string>
#include <vector>

using namespace specgate_internal;

namespace {

// The rules, plainly: the data size, bytes 40-43, signed little-endian and
// halved toward zero, none when negative.
std::int64_t declaredSamples(const std::string& file)
{
    // Put together unsigned, then read as signed: 2001 gives 1000, -1 gives 0, and -2 gives -1,
    // which the maximum raises to 0. The file must hold the whole 44-byte header, as nothing here
    // checks its length.
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= static_cast<std::uint32_t>(static_cast<unsigned char>(file[40 + i])) << (8 * i);
    return std::max(0, static_cast<std::int32_t>(size) / 2);
}

// Sample i: bytes 44 + 2i and 45 + 2i, little-endian, each a zero past the
// end of the file.
std::int16_t sampleAt(const std::string& file, std::int64_t i)
{
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended and spoiling
    // the other half of the sample.
    const auto byte = [&](std::int64_t at) {
        return at < static_cast<std::int64_t>(file.size()) ? static_cast<unsigned char>(file[at]) : 0u;
    };
    return static_cast<std::int16_t>(byte(44 + 2 * i) | byte(45 + 2 * i) << 8);
}

// What one run delivered through its callbacks, with the report it ended on. Peaks are kept as bit
// patterns, so that comparing them is exact to the last bit.
struct Gated {
    std::string header;
    std::vector<std::int16_t> output;
    std::vector<std::uint64_t> peaks;
    std::vector<int> blockSizes;
    FileRunReport report;
};

// Runs a whole file through a new stream, pushed in pieces of the given number of bytes. The
// callbacks append to the local result by reference, and the report is taken last, from finish().
Gated gated(const std::string& file, std::size_t chunk, double redparam)
{
    Gated run;
    WAVStreamEvents events;
    events.header = [&](const std::array<unsigned char, wav::headerSize>& header, const specgate_header_findings&) {
        run.header.assign(header.begin(), header.end());
        return false;
    };
    events.block = [&](const std::int16_t* samples, std::int16_t count, double peak) {
        run.output.insert(run.output.end(), samples, samples + count);
        run.peaks.push_back(std::bit_cast<std::uint64_t>(peak));
        run.blockSizes.push_back(count);
        return false;
    };
    WAVStream stream(redparam, VectorUnit::portable, Clipping::counted, "in.wav", std::nullopt, events);
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    // The last piece is cut to what is left, so no push reads past the end of the file.
    for (std::size_t at = 0; at < file.size(); at += chunk)
        stream.push(bytes + at, std::min(chunk, file.size() - at));
    run.report = stream.finish();
    return run;
}

TEST(WAVStream, GatesTheFileAsItsRulesSayInAnyChunking)
{
    // Loud enough that the gate clips some samples.
    const std::vector<std::int16_t> loudNoise = noise(1500, 32000, 99);
    const std::string loud = sampleBytes(loudNoise);
    std::string nonPcm = wavHeader(1000, 2);
    nonPcm[20] = 3;  // carried through all the same
    // In the short case 4000 bytes declare 2000 samples, but 1401 follow the header: 700 whole
    // samples and the low byte of one more. In the long case 2001 bytes declare 1000 samples, and
    // the rest of the noise must be ignored. The two negative sizes declare none, so no block is
    // expected.
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"canonical", wavFile(loudNoise)},
        {"not PCM", nonPcm + loud},
        {"fewer than declared, and an odd last byte", wavHeader(4000) + loud.substr(0, 1401)},
        {"more than declared", wavHeader(2001) + loud},
        {"the header alone", wavHeader(600)},
        {"negative", wavHeader(-2) + loud},
        {"INT_MIN", wavHeader(INT_MIN) + loud},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected input is built at its full declared length, with zeros where the file has
        // ended, so the reference gates the missing samples just as the stream must.
        const std::int64_t declared = declaredSamples(c.file);
        std::vector<std::int16_t> given(static_cast<std::size_t>(declared));
        for (std::int64_t i = 0; i < declared; ++i)
            given[static_cast<std::size_t>(i)] = sampleAt(c.file, i);
        const reference::StreamResult gatedByReference = reference::gateStream(given, 0.5);
        const std::vector<std::int16_t>& expected = gatedByReference.samples;
        std::vector<std::uint64_t> peaks;
        for (const double peak : gatedByReference.peaks)
            peaks.push_back(std::bit_cast<std::uint64_t>(peak));
        const long long clipped = gatedByReference.clippedSamples;
        // A lone last byte does not count as supplied: 1401 bytes give 700, so 1300 of 2000 are
        // reported missing, though that byte still goes into sample 700.
        const auto supplied = std::min<std::int64_t>(declared, (static_cast<std::int64_t>(c.file.size()) - 44) / 2);
        // Pieces of 1 split every header field and sample; 45 ends the first push one byte into
        // the data, between the halves of a sample; 513 is odd as well; 100000 takes the file in
        // one push.
        for (const std::size_t chunk : {1, 45, 513, 100000}) {
            SCOPED_TRACE("pieces of " + std::to_string(chunk));
            const Gated run = gated(c.file, chunk, 0.5);
            EXPECT_EQ(run.header, c.file.substr(0, 44));
            // Compared inside EXPECT_TRUE, so a failure names the case and piece size without
            // printing the vectors.
            EXPECT_TRUE(run.output == expected);
            EXPECT_TRUE(run.peaks == peaks);
            EXPECT_EQ(run.report.blocks, static_cast<std::int32_t>(peaks.size()));
            EXPECT_EQ(run.report.declared, declared);
            EXPECT_EQ(run.report.missing, declared - supplied);
            EXPECT_EQ(run.report.clipped, clipped);
        }
    }
}

TEST(WAVStream, WantsTheRestOfTheHeaderThenOfTheDeclaredData)
{
    // An odd size wants one byte less, as half a sample is not asked for: 2001 gives 2000, and
    // 0x7fffffff gives 0x7ffffffe.
    const struct {
        std::int32_t dataSize;
        std::int64_t wanted;  // once the header is in
    } cases[] = {{0, 0}, {2001, 2000}, {-2, 0}, {-1, 0}, {0x7fffffff, 0x7ffffffe}, {INT_MIN, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataSize);
        WAVStream stream(1.0, VectorUnit::portable, Clipping::ignored, "in.wav", std::nullopt, {});
        const std::string header = wavHeader(c.dataSize);
        EXPECT_EQ(stream.bytesWanted(), 44);
        EXPECT_EQ(stream.outputBytes(), std::nullopt);
        // Stops just before the size field at bytes 40-43, so the four bytes still wanted are the
        // ones that decide how much data follows.
        stream.push(reinterpret_cast<const unsigned char*>(header.data()), 40);
        EXPECT_EQ(stream.bytesWanted(), 4);
        stream.push(reinterpret_cast<const unsigned char*>(header.data()) + 40, 4);
        EXPECT_EQ(stream.bytesWanted(), c.wanted);
        // The output's length is known as soon as the header is in, before any sample, because
        // every declared sample is written whether or not it arrives.
        EXPECT_EQ(stream.outputBytes(), 44 + c.wanted);
    }
}

TEST(WAVStream, AShortHeaderIsRefusedByName)
{
    // Nothing at all, a single byte, and one byte too few. The push itself is accepted; the
    // refusal comes from finish(), when no more input can follow.
    for (const std::size_t length : {0, 1, 43}) {
        WAVStream stream(1.0, VectorUnit::portable, Clipping::ignored, "take.wav", std::nullopt, {});
        const std::string bytes = wavHeader(100).substr(0, length);
        stream.push(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        try {
            stream.finish();
            // Reached only if finish() did not throw; it records the failure and lets the other
            // lengths run.
            ADD_FAILURE() << length << " bytes taken for a header";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.status, SPECGATE_SHORT_HEADER);
            EXPECT_EQ(message(failure), "Input is shorter than a WAV header: take.wav");
            EXPECT_EQ(failure.role, SPECGATE_INPUT);
        }
    }
}

}  // namespace
