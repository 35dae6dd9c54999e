/*
 * Runs the built program on small WAV files and checks its exit status, printed lines, error text
 * and output bytes. A test writes its input into the fixture's temporary folder, gates it to
 * another file there and reads that back, skipping the 44-byte header where only samples matter.
 * Samples are gated in blocks of 512, with one peak line for each block started. Tests about sizes
 * and padding pass redparam 0, which clears nothing, so that the output can be compared with the
 * input sample by sample. Each test gets a new fixture and folder, so their order does not matter.
 */
#include "program_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

namespace {

TEST_F(Program, UsageWithoutTwoFileNames)
{
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{dir.path("only.wav")}}) {
        const RunResult r = specgate(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, usage);
        EXPECT_EQ(r.out, "");
    }
    // A usage error must come before any file is made.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("")));
}

TEST_F(Program, GatesEveryBlockAndCopiesTheHeader)
{
    // 2000 bytes are 1000 samples: a block of 512 and one of 488, hence the two lines below.
    const std::string header = wavHeader(2000);
    writeFile(in, header + sampleBytes(noise(1000, 3000)));
    const RunResult r = specgate({in, out, "2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(r.out).size(), 2u);
    const std::string written = readFile(out);
    ASSERT_EQ(written.size(), 44u + 2000u);
    EXPECT_EQ(written.substr(0, 44), header);
}

TEST_F(Program, OneLinePerBlockStartedOrWhole)
{
    for (int total : {1, 511, 512, 513, 1024, 1500}) {
        writeFile(in, wavFile(noise(total, 100)));
        const RunResult r = specgate({in, out});
        EXPECT_EQ(r.status, 0);
        // Rounds up to whole blocks: 512 gives 1023 / 512 = 1, and 513 gives 1024 / 512 = 2.
        EXPECT_EQ(lines(r.out).size(), static_cast<std::size_t>((total + 511) / 512)) << total;
        // The short last block is written at its own length: 513 samples make 44 + 1026 bytes.
        EXPECT_EQ(readFile(out).size(), 44u + 2u * total) << total;
    }
}

TEST_F(Program, NothingClearedGivesTheInputBack)
{
    const auto samples = noise(1300, 32767);
    writeFile(in, wavFile(samples));
    // None of these may clear a bin; "loud" holds no number and counts as 0. Equality at full
    // amplitude also demands that the transform there and back rounds to the very samples that
    // went in.
    for (const std::string redparam : {"0", "-3", "-0", "loud", "nan"}) {
        const RunResult r = specgate({in, out, redparam});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(outputSamples(out), samples) << redparam;
    }
}

TEST_F(Program, EverythingClearedGivesSilence)
{
    writeFile(in, wavFile(noise(700, 32767)));
    // 1e400 is beyond the range of a double and becomes infinity, which must silence the output
    // just as a large finite value does.
    for (const std::string redparam : {"1e6", "1e400"}) {
        const RunResult r = specgate({in, out, redparam});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(outputSamples(out), std::vector<std::int16_t>(700, 0)) << redparam;
    }
}

TEST_F(Program, BinAtTheThresholdIsKept)
{
    // 512 samples of 640 put exactly 10.0 into bin 0 and nothing elsewhere.
    writeFile(in, wavFile(std::vector<std::int16_t>(512, 640)));

    // The default redparam keeps the bin, since a magnitude equal to the threshold is not below
    // it. The run after this one raises the redparam by the smallest possible step, and the same
    // bin is cleared while its peak line stays.
    RunResult r = specgate({in, out});
    EXPECT_EQ(r.out, "10\n");
    EXPECT_EQ(outputSamples(out), std::vector<std::int16_t>(512, 640));

    r = specgate({in, out, "1.0000000000000002"});  // the next double above 1
    EXPECT_EQ(r.out, "10\n");
    EXPECT_EQ(outputSamples(out), std::vector<std::int16_t>(512, 0));
}

TEST_F(Program, PeakLinesInDefaultFloatFormat)
{
    // Samples are scaled by 1 / 32768 and the peak is printed with six significant digits: 512 *
    // 32767 / 32768 = 511.984375 is cut to 511.984, and 1 / 32768 gives 3.05176e-05. A lone sample
    // of -16384 spreads evenly over the bins, each with magnitude 0.5.
    const struct {
        std::vector<std::int16_t> samples;
        std::string line;
    } cases[] = {
        {std::vector<std::int16_t>(512, 0), "0"},
        {std::vector<std::int16_t>(512, 32767), "511.984"},
        {std::vector<std::int16_t>(512, -32768), "512"},
        {{1}, "3.05176e-05"},
        {{-16384, 0, 0, 0}, "0.5"},
    };
    for (const auto& c : cases) {
        writeFile(in, wavFile(c.samples));
        const RunResult r = specgate({in, out});
        EXPECT_EQ(r.out, c.line + "\n");
    }
}

TEST_F(Program, SilenceStaysSilent)
{
    writeFile(in, wavFile(std::vector<std::int16_t>(600, 0)));
    const RunResult r = specgate({in, out, "0.001"});
    // The second line belongs to the short block of 88 samples.
    EXPECT_EQ(r.out, "0\n0\n");
    EXPECT_EQ(outputSamples(out), std::vector<std::int16_t>(600, 0));
}

TEST_F(Program, OvershootSaturates)
{
    // A full-scale square wave; keeping only its two strongest harmonics
    // overshoots by about a fifth, beyond the 16-bit range on both sides.
    std::vector<std::int16_t> square(512);
    for (int i = 0; i < 512; ++i)
        square[i] = i < 256 ? 32767 : -32767;
    writeFile(in, wavFile(square));
    // Odd harmonic k of this square wave has a magnitude of about 326 / k: 326, 109, 65 and so on.
    // For two of them to remain, redparam 10 must put the threshold between 65 and 109.
    const RunResult r = specgate({in, out, "10"});
    EXPECT_EQ(r.status, 0);
    const auto y = outputSamples(out);
    EXPECT_EQ(*std::max_element(y.begin(), y.end()), 32767);
    EXPECT_EQ(*std::min_element(y.begin(), y.end()), -32768);
    // More than ten samples at each limit show a flat top, where wrapping would have turned them
    // to the opposite sign. The input goes no lower than -32767, so -32768 can only come from the
    // overshoot.
    EXPECT_GT(std::count(y.begin(), y.end(), 32767), 10);
    EXPECT_GT(std::count(y.begin(), y.end(), -32768), 10);
}

TEST_F(Program, DeclaredDataSizeRules)
{
    const auto samples = noise(600, 1000);
    // The file holds 1200 bytes of samples in all cases; the header's size alone decides how many
    // are used. Zero and negative sizes give none, 1 byte is no whole sample, 1001 bytes are
    // rounded down to 500 samples, and 1200 bytes are 600 samples in two blocks.
    const struct {
        std::int32_t dataSize;
        std::size_t outputSamples;
        std::size_t lines;
    } cases[] = {{0, 0, 0}, {-2, 0, 0}, {-0x7fffffff - 1, 0, 0}, {1, 0, 0}, {1001, 500, 1}, {1200, 600, 2}};
    for (const auto& c : cases) {
        const std::string header = wavHeader(c.dataSize);
        writeFile(in, header + sampleBytes(samples));
        const RunResult r = specgate({in, out, "0"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(lines(r.out).size(), c.lines) << c.dataSize;
        const std::string written = readFile(out);
        // The header is copied as it stands, even where its size is odd or negative.
        EXPECT_EQ(written.substr(0, 44), header);
        ASSERT_EQ(written.size(), 44 + 2 * c.outputSamples) << c.dataSize;
        EXPECT_EQ(decodeSamples(written.substr(44)),
                  std::vector<std::int16_t>(samples.begin(), samples.begin() + c.outputSamples));
    }
}

TEST_F(Program, MissingSamplesAreZeros)
{
    // Declares 2000 samples but holds 700.
    const auto samples = noise(700, 5000);
    writeFile(in, wavHeader(4000) + sampleBytes(samples));
    const RunResult r = specgate({in, out, "0"});
    EXPECT_EQ(r.status, 0);
    // 2000 samples are three whole blocks and one of 464. The input ends inside the second, and
    // the blocks after it still get their lines.
    EXPECT_EQ(lines(r.out).size(), 4u);
    std::vector<std::int16_t> expected = samples;
    expected.resize(2000, 0);
    EXPECT_EQ(outputSamples(out), expected);
}

TEST_F(Program, ChannelsAreOneSequence)
{
    const auto samples = noise(1400, 8000);
    writeFile(in, wavFile(samples, 1));
    const RunResult mono = specgate({in, out});
    const std::string monoSamples = readFile(out).substr(44);

    // The same samples under a header that says two channels. The headers differ, so only the
    // bytes after them are compared.
    writeFile(in, wavFile(samples, 2));
    const RunResult stereo = specgate({in, out});
    EXPECT_EQ(stereo.out, mono.out);
    EXPECT_EQ(readFile(out).substr(44), monoSamples);
}

TEST_F(Program, OpenFailures)
{
    const std::string input = wavFile(noise(300, 100));
    writeFile(in, input);
    // 30 bytes, fewer than the 44 of a header.
    writeFile(dir.path("short.wav"), input.substr(0, 30));
    std::filesystem::create_directory(dir.path("folder"));
    const std::string noDir = dir.path("no/such/dir/out.wav");

    // An output that cannot be made is named; a failing input leaves the
    // output path as it was: not created, or an existing file untouched.
    const struct {
        std::string in;
        std::string out;
        std::string err;
    } outputFails[] = {
        {in, noDir, "File open error: " + noDir + "\n"},
        {in, dir.path("folder"), "File open error: " + dir.path("folder") + "\n"},
    }, inputFails[] = {
        {dir.path("missing.wav"), out, "File open error: " + dir.path("missing.wav") + "\n"},
        {dir.path("folder"), out, "File open error: " + dir.path("folder") + "\n"},
        {dir.path("short.wav"), out, "Input is shorter than a WAV header: " + dir.path("short.wav") + "\n"},
    };
    for (const auto& c : outputFails) {
        const RunResult r = specgate({c.in, c.out});
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    for (const auto& c : inputFails) {
        // The round before left a file here; it has to go so that the check below shows whether
        // this run made one.
        std::filesystem::remove(out);
        RunResult r = specgate({c.in, c.out});
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(out)) << c.err;

        // The second run finds an existing output, which must survive: the program may not empty
        // it before the input has proved usable.
        writeFile(out, "an earlier result");
        r = specgate({c.in, c.out});
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(readFile(out), "an earlier result") << c.err;
    }
    EXPECT_EQ(readFile(in), input);
}

TEST_F(Program, RefusesToWriteOverItsInput)
{
    const std::string input = wavFile(noise(300, 100));
    writeFile(in, input);
    std::filesystem::create_hard_link(in, dir.path("hard.wav"));
    std::filesystem::create_symlink(in, dir.path("soft.wav"));
    std::filesystem::create_directory(dir.path("sub"));

    // One file under four names: its own, a second directory entry, a link to follow, and a path
    // through a folder, which must exist for ".." to resolve. Comparing the names as text would
    // catch only the first.
    for (const std::string& name : {in, dir.path("hard.wav"), dir.path("soft.wav"), dir.path("sub/../in.wav")}) {
        const RunResult r = specgate({in, name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Input and output are the same file: " + name + "\n");
        EXPECT_EQ(r.out, "");
        // Emptying the output before the two files are compared would have destroyed the input.
        EXPECT_EQ(readFile(in), input);
    }
}

TEST_F(Program, WriteFailuresAreReported)
{
    writeFile(in, wavFile(noise(5000, 100)));
    writeFile(dir.path("empty.wav"), wavHeader(0));

    // /dev/full can be opened, but writing to it fails as on a full disk.
    RunResult r = specgate({in, "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Write error: /dev/full\n");

    // Only the 44 bytes of the header are written here, few enough to stay in a buffer until it is
    // flushed, so a failure that late must be reported too.
    r = specgate({dir.path("empty.wav"), "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Write error: /dev/full\n");

    r = specgate({in, out}, {.stdoutPath = "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Write error: standard output\n");
    // It stops at the first failure. A block goes into the output before its
    // line is printed, so that the output never holds fewer blocks than lines
    // were printed: here the first block, whose line failed.
    EXPECT_EQ(readFile(out).size(), 44u + 2 * 512);
}

}  // namespace
