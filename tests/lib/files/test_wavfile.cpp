#include "errors.h"
#include "fixtures.h"
#include "files/outputfile.h"
#include "files/wavfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace specgate;

namespace {

std::vector<std::int16_t> bufferOf(const WAVFile& wav, int count)
{
    return {wav.samples(), wav.samples() + count};
}

TEST(WAVFile, HeaderIsCopiedByteForByte)
{
    const TempDir dir;
    std::string header = wavHeader(1000, 2);
    header[20] = 3;  // not PCM: carried through all the same
    writeFile(dir.path("in.wav"), header + sampleBytes(ramp(500)));

    const WAVFile wav(dir.path("in.wav"), 512);
    {
        OutputFile out(dir.path("out.wav"), {});
        out.claim();
        wav.writeHeader(out);
        out.close();
    }
    EXPECT_EQ(readFile(dir.path("out.wav")), header);
    EXPECT_EQ(wav.dataSize(), 1000);
    EXPECT_EQ(wav.sampleCount(), 500);
}

TEST(WAVFile, DataSizeIsSignedLittleEndian)
{
    const TempDir dir;
    const struct {
        std::int32_t dataSize;
        std::int32_t samples;
    } cases[] = {{0, 0}, {2001, 1000}, {-2, -1}, {-1, 0}, {0x7fffffff, 0x3fffffff}, {-0x7fffffff - 1, -0x40000000}};
    for (const auto& c : cases) {
        writeFile(dir.path("in.wav"), wavHeader(c.dataSize));
        const WAVFile wav(dir.path("in.wav"), 512);
        EXPECT_EQ(wav.dataSize(), c.dataSize);
        EXPECT_EQ(wav.sampleCount(), c.samples);
    }
}

TEST(WAVFile, BlocksReadInAnyOrder)
{
    const TempDir dir;
    const auto samples = ramp(1500);
    writeFile(dir.path("in.wav"), wavFile(samples));
    WAVFile wav(dir.path("in.wav"), 512);

    for (int position : {1024, 0, 512, 512, 7, 0}) {
        const int n = std::min(512, 1500 - position);
        wav.readBlock(position, static_cast<std::int16_t>(n));
        const std::vector<std::int16_t> expected(samples.begin() + position, samples.begin() + position + n);
        EXPECT_EQ(bufferOf(wav, n), expected) << position;
    }
}

TEST(WAVFile, OffsetsBeyondTwoGibibytes)
{
    // Sample 2^30 lies at byte 44 + 2^31, past what 32-bit offsets reach. A
    // sparse file keeps the fixture small on disk.
    const TempDir dir;
    const std::string path = dir.path("big.wav");
    const std::int64_t offset = 44 + (std::int64_t{1} << 31);
    writeFile(path, wavHeader(0x7ffffffe));
    std::filesystem::resize_file(path, offset);
    {
        std::ofstream tail(path, std::ios::binary | std::ios::app);
        tail.write("\x34\x12\xcd\xab", 4);
    }
    WAVFile wav(path, 4);
    wav.readBlock(1 << 30, 4);
    EXPECT_EQ(bufferOf(wav, 4), (std::vector<std::int16_t>{0x1234, static_cast<std::int16_t>(0xabcd), 0, 0}));
}

// One block read after a whole first one: at most bufferSize samples from
// the position on, and zeros for the rest of the buffer, whatever the first
// read left there.
TEST(WAVFile, ReadBlockFillsTheBufferFromThePosition)
{
    const TempDir dir;
    const struct {
        int fileSamples;
        std::int16_t bufferSize;
        std::int32_t position;
        std::int16_t n;
        int firstSample;  // of the file, in the buffer's first place
        int fromFile;     // how many of the buffer's samples the file supplies
    } cases[] = {
        {100, 8, 0, 512, 0, 8},          // never more than the buffer
        {100, 8, 8, 8, 8, 8},            // the next block
        {1000, 512, 512, 488, 512, 488}, // a short last block: the tail is cleared
        {1000, 512, 700, 512, 700, 300}, // past the end of the file: zeros
    };
    for (const auto& c : cases) {
        const auto samples = ramp(c.fileSamples);
        writeFile(dir.path("in.wav"), wavFile(samples));
        WAVFile wav(dir.path("in.wav"), c.bufferSize);
        wav.readBlock(0, c.bufferSize);
        wav.readBlock(c.position, c.n);
        std::vector<std::int16_t> expected(samples.begin() + c.firstSample,
                                           samples.begin() + c.firstSample + c.fromFile);
        expected.resize(static_cast<std::size_t>(c.bufferSize), 0);
        EXPECT_EQ(bufferOf(wav, c.bufferSize), expected) << "position " << c.position << ", n " << c.n;
    }
}

TEST(WAVFile, MissingSamplesReadAsZeros)
{
    const TempDir dir;
    // Declares 2000 samples, holds 700 and half of one more.
    const auto samples = ramp(700);
    writeFile(dir.path("in.wav"), wavHeader(4000) + sampleBytes(samples) + "\x7f");
    WAVFile wav(dir.path("in.wav"), 512);

    // Each read says how many whole samples the file supplied.
    EXPECT_EQ(wav.readBlock(0, 512), 512);
    EXPECT_EQ(bufferOf(wav, 512), std::vector<std::int16_t>(samples.begin(), samples.begin() + 512));

    // A short block: the rest of the buffer is zero, not the previous block.
    EXPECT_EQ(wav.readBlock(512, 512), 188);
    std::vector<std::int16_t> expected(samples.begin() + 512, samples.end());
    expected.push_back(0x7f);
    expected.resize(512, 0);
    EXPECT_EQ(bufferOf(wav, 512), expected);

    EXPECT_EQ(wav.readBlock(1024, 512), 0);
    EXPECT_EQ(bufferOf(wav, 512), std::vector<std::int16_t>(512, 0));

    // Going back after the end was reached reads the file again.
    wav.readBlock(0, 512);
    EXPECT_EQ(bufferOf(wav, 512), std::vector<std::int16_t>(samples.begin(), samples.begin() + 512));
}

TEST(WAVFile, NothingIsReadAgainOnceTheEndIsMet)
{
    // Reading on after the end would wait for more input again on a
    // terminal, or pick up a file that is still growing: once the end has
    // been met, the following blocks are zeros without another read.
    const TempDir dir;
    const std::string path = dir.path("in.wav");
    writeFile(path, wavHeader(4000) + sampleBytes(ramp(600)));
    WAVFile wav(path, 512);
    wav.readBlock(0, 512);
    wav.readBlock(512, 512);  // meets the end
    {
        std::ofstream more(path, std::ios::binary | std::ios::app);
        more.write(sampleBytes(ramp(1400, 600)).data(), 2 * 1400);
    }
    wav.readBlock(1024, 512);
    EXPECT_EQ(bufferOf(wav, 512), std::vector<std::int16_t>(512, 0));
}

TEST(WAVFile, OpenFailures)
{
    const TempDir dir;
    writeFile(dir.path("short.wav"), wavHeader(100).substr(0, 43));
    std::filesystem::create_directory(dir.path("folder.wav"));

    const struct {
        std::string name;
        specgate_status status;
        int systemError;
    } cases[] = {
        {"missing.wav", SPECGATE_FILE_OPEN_ERROR, ENOENT},
        {"folder.wav", SPECGATE_FILE_OPEN_ERROR, EISDIR},
        {"short.wav", SPECGATE_SHORT_HEADER, 0},
    };
    for (const auto& c : cases) {
        try {
            WAVFile(dir.path(c.name), 512);
            ADD_FAILURE() << c.name << " opened";
        } catch (const Failure& e) {
            EXPECT_EQ(e.status, c.status) << c.name;
            EXPECT_EQ(e.file, dir.path(c.name));
            EXPECT_EQ(e.role, SPECGATE_INPUT);
            EXPECT_EQ(e.systemError, c.systemError) << c.name;
        }
    }
}

}  // namespace
