// What the program writes: every block gated, the header copied, one peak
// line per block in the stream's default form, the threshold's edge, the
// 16-bit range; the bundled example's bytes, the same on every machine and
// build (digests taken on x86-64, the README's table of silent blocks
// checked against the same runs); and the installed program.

#include "program_fixture.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

// Tests here write a WAV file to in, run the program as a separate process, then compare its exit
// status, printed peak lines and the samples in out with what is expected. Expected results come
// from the reference arithmetic, from values worked out by hand, or, for the bundled example, from
// fixed digests and the README's table. The file layout is a 44-byte header, then 16-bit samples
// gated in blocks of 512, or 1024 bytes. Runs within a test reuse in and out, so a result has to
// be read before the next run replaces it.
class Output : public Program {};

// Each block, the short last one among them, comes out as the plain
// reference arithmetic gates it, with its peak line; the header is copied.
TEST_F(Output, GatesEveryBlockAndCopiesTheHeader)
{
    // The header takes the data size in bytes: 1300 samples of two bytes make 2600. They fill two
    // blocks and leave 276 samples for the short last one.
    const std::string header = wavHeader(2600);
    // Quiet noise with a tone in the middle block: cleared whole, kept
    // whole, and thinned.
    std::vector<std::int16_t> samples = noise(1300, 30);
    // A square wave with a period of 16 samples fits the block exactly 32 times, so its energy
    // falls into bin 32 and its odd multiples.
    for (int i = 512; i < 1024; ++i)
        samples[i] = static_cast<std::int16_t>(samples[i] + (i % 16 < 8 ? 4000 : -4000));
    writeFile(in, header + sampleBytes(samples));
    const RunResult r = specgate({in, out, "2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string written = readFile(out);
    ASSERT_EQ(written.size(), 44u + 2600u);
    EXPECT_EQ(written.substr(0, 44), header);

    const reference::StreamResult gated = reference::gateStream(samples, 2.0);
    const std::vector<std::int16_t>& expected = gated.samples;
    std::string expectedLines;
    for (const double peak : gated.peaks) {
        char line[32];
        // %g gives six significant digits, as a stream does by default, so the text can be
        // compared byte for byte.
        std::snprintf(line, sizeof line, "%g\n", peak);
        expectedLines += line;
    }
    EXPECT_EQ(outputSamples(out), expected);
    EXPECT_EQ(r.out, expectedLines);
    EXPECT_NE(expected, samples);  // the gate did something
}

TEST_F(Output, OneLinePerBlockStartedOrWhole)
{
    // Lengths on both sides of a block's edge: 512 samples give one line, 513 give (513 + 511) /
    // 512 = 2, and 1500 give 3.
    for (int total : {1, 511, 512, 513, 1024, 1500}) {
        writeFile(in, wavFile(noise(total, 100)));
        const RunResult r = specgate({in, out});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(lines(r.out).size(), static_cast<std::size_t>((total + 511) / 512)) << total;
        // A short last block is not padded in the file: one sample gives 46 bytes.
        EXPECT_EQ(readFile(out).size(), 44u + 2u * total) << total;
    }
}

TEST_F(Output, NothingClearedGivesTheInputBack)
{
    const auto samples = noise(1300, 32767);
    writeFile(in, wavFile(samples));
    // No magnitude lies below a threshold of zero or less. "loud" holds no number, so atof reads
    // it as 0.
    for (const std::string redparam : {"0", "-3", "-0", "loud", "nan"}) {
        const RunResult r = specgate({in, out, redparam});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(outputSamples(out), samples) << redparam;
    }
}

TEST_F(Output, EverythingClearedGivesSilence)
{
    writeFile(in, wavFile(noise(700, 32767)));
    // A bin's magnitude cannot exceed 512, the sum of 512 full-scale samples, so both values put
    // the threshold out of reach; 1e400 overflows to infinity.
    for (const std::string redparam : {"1e6", "1e400"}) {
        const RunResult r = specgate({in, out, redparam});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(outputSamples(out), std::vector<std::int16_t>(700, 0)) << redparam;
    }
}

TEST_F(Output, BinAtTheThresholdIsKept)
{
    // 512 samples of 640 put exactly 10.0 into bin 0 and nothing elsewhere.
    writeFile(in, wavFile(std::vector<std::int16_t>(512, 640)));

    // With the default redparam of 1 the bin equals the threshold, so this fails if the gate
    // clears bins at the threshold as well as below it.
    RunResult r = specgate({in, out});
    EXPECT_EQ(r.out, "10\n");
    EXPECT_EQ(outputSamples(out), std::vector<std::int16_t>(512, 640));

    r = specgate({in, out, "1.0000000000000002"});  // the next double above 1
    // The peak is still 10 although the block comes out silent, because it is measured before the
    // bins are cleared.
    EXPECT_EQ(r.out, "10\n");
    EXPECT_EQ(outputSamples(out), std::vector<std::int16_t>(512, 0));
}

TEST_F(Output, PeakLinesInDefaultFloatFormat)
{
    // Peaks are magnitudes of samples divided by 32768, summed over the block and not averaged:
    // 512 * 32767 / 32768 = 511.984375, printed as 511.984. A lone sample spreads evenly over the
    // bins, so 1 gives 1 / 32768 and -16384 gives 0.5.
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

TEST_F(Output, SilenceStaysSilent)
{
    writeFile(in, wavFile(std::vector<std::int16_t>(600, 0)));
    const RunResult r = specgate({in, out, "0.001"});
    EXPECT_EQ(r.out, "0\n0\n");
    EXPECT_EQ(outputSamples(out), std::vector<std::int16_t>(600, 0));
}

TEST_F(Output, OvershootSaturates)
{
    // A full-scale square wave; keeping only its two strongest harmonics
    // overshoots by about a fifth, beyond the 16-bit range on both sides.
    std::vector<std::int16_t> square(512);
    // The threshold of 100 keeps the first harmonic, about 326, and the third, about 109, but
    // clears the fifth, about 65.
    for (int i = 0; i < 512; ++i)
        square[i] = i < 256 ? 32767 : -32767;
    writeFile(in, wavFile(square));
    const RunResult r = specgate({in, out, "10"});
    EXPECT_EQ(r.status, 0);
    const auto y = outputSamples(out);
    EXPECT_EQ(*std::max_element(y.begin(), y.end()), 32767);
    // The input goes no lower than -32767, so -32768 can only come from the overshoot being
    // clamped.
    EXPECT_EQ(*std::min_element(y.begin(), y.end()), -32768);
    EXPECT_GT(std::count(y.begin(), y.end(), 32767), 10);
    EXPECT_GT(std::count(y.begin(), y.end(), -32768), 10);
}

TEST_F(Output, ChannelsAreOneSequence)
{
    const auto samples = noise(1400, 8000);
    writeFile(in, wavFile(samples, 1));
    const RunResult mono = specgate({in, out});
    // Only the part after the header is compared, since the two headers differ in their channel
    // count.
    const std::string monoSamples = readFile(out).substr(44);

    writeFile(in, wavFile(samples, 2));
    const RunResult stereo = specgate({in, out});
    EXPECT_EQ(stereo.out, mono.out);
    EXPECT_EQ(readFile(out).substr(44), monoSamples);
}

std::string sha256(const std::string& path)
{
    const RunResult r = runProgram("sha256sum", {path});
    // The digest is the first 64 characters, before the file's name. If the command prints
    // nothing, the result is empty and the comparison fails.
    return r.out.substr(0, 64);
}

// The rows "| redparam | threshold | silent blocks |" of the README's table.
std::map<std::string, int> silentBlocksInTheReadme()
{
    std::ifstream readme(std::string(SPECGATE_SOURCE_DIR) + "/README.md");
    const std::string text{std::istreambuf_iterator<char>(readme), std::istreambuf_iterator<char>()};
    std::map<std::string, int> rows;
    const auto table = text.find("| redparam | threshold | silent blocks |");
    // An empty map makes the caller's size check fail with a message about the table.
    if (table == std::string::npos)
        return rows;
    std::istringstream lines(text.substr(table));
    std::string line;
    std::getline(lines, line);  // the heading
    std::getline(lines, line);  // |---|
    while (std::getline(lines, line) && line.rfind("| ", 0) == 0) {
        // Cells are split at spaces, so each must be a single word set off from its bars. The
        // redparam stays text and has to be spelled as in the test's cases.
        std::istringstream cells(line);
        std::string bar, redparam, threshold, silent;
        cells >> bar >> redparam >> bar >> threshold >> bar >> silent;
        rows[redparam] = std::stoi(silent);
    }
    return rows;
}

int silentBlocks(const std::string& gated)
{
    int silent = 0;
    // The last block may be short; substr stops at the end of the data, and it still counts as one
    // block.
    for (std::size_t at = 44; at < gated.size(); at += 1024) {
        const std::string block = gated.substr(at, 1024);
        silent += block.find_first_not_of('\0') == std::string::npos;
    }
    return silent;
}

TEST_F(Output, BundledExampleGivesTheSameBytesEverywhere)
{
    const std::string example = std::string(SPECGATE_SOURCE_DIR) + "/examples/noisy.wav";
    // One digest serves every redparam, because peaks are taken before gating.
    const std::string peaks = "12d2290831615e773e567259d4d0c623384fc8ab5925c64ea6b7906b08901fa0";
    const struct {
        std::string redparam;
        std::string output;
    } cases[] = {
        {"0.5", "23553c6f0938a47a3c156378c42475a51e30aa779a872ef7de299c02744754a5"},
        {"1", "473c29289e7834ffbaa0837887479e70114161e90ca1e44167b8a42957df769e"},
        {"2", "800c874c96e61788e70239844156d961064ebbfb9c7db12e8bc830b9e071ff18"},
        {"4", "39799814d0e9dba81d6d2054c011fe1ff05d10d00fc8fc032b1f95e39f306481"},
    };
    const std::map<std::string, int> readme = silentBlocksInTheReadme();
    // This stops the test before readme.at would throw on an empty table.
    ASSERT_EQ(readme.size(), std::size(cases)) << "the README's table of silent blocks";
    for (const auto& c : cases) {
        const std::string lines = dir.path("peaks.txt");
        const RunResult r = specgate({example, out, c.redparam}, {.stdoutPath = lines});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(sha256(out), c.output) << "redparam " << c.redparam;
        EXPECT_EQ(sha256(lines), peaks);
        // The local string hides the helper of the same name, hence the :: prefix. The 157 lines
        // stand for 157 blocks.
        EXPECT_EQ(::lines(readFile(lines)).size(), 157u);
        EXPECT_EQ(silentBlocks(readFile(out)), readme.at(c.redparam)) << "redparam " << c.redparam;
    }
}

TEST_F(Output, InstallsProgramAndManualPage)
{
    if (emulator != nullptr)
        GTEST_SKIP() << "runs the installed program directly, which a foreign binary cannot";
    const std::string prefix = dir.path("prefix");
    // The prefix lies in the test's own folder, so nothing is installed on the system.
    const RunResult install = runProgram("cmake", {"--install", SPECGATE_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_TRUE(std::filesystem::exists(prefix + "/share/man/man1/specgate.1"));

    writeFile(in, wavFile(std::vector<std::int16_t>(512, 640)));
    // The installed copy is started by its path, since specgate() would not test it.
    const RunResult r = runProgram(prefix + "/bin/specgate", {in, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "10\n");
    EXPECT_EQ(outputSamples(out), std::vector<std::int16_t>(512, 640));
}

}  // namespace
