// The program on pipes, devices, odd names and hostile input: status,
// messages, what happens to each file, and that the input is never touched.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Result of the same bytes as a regular file, for comparison.
struct Expected {
    // The whole output file, header included.
    std::string output;
    std::string peaks;
};

class Robustness : public Program {
protected:
    // Gates the bytes as a plain file and returns what came out. It leaves them in the file named
    // by in, which later runs of the same test read again. The default "1" has to match what the
    // program takes when no redparam is given, as several tests compare with such runs.
    Expected fromRegularFile(const std::string& bytes, const std::string& redparam = "1")
    {
        writeFile(in, bytes);
        const RunResult r = specgate({in, out, redparam});
        EXPECT_EQ(r.status, 0);
        return {readFile(out), r.out};
    }
};

TEST_F(Robustness, InputFromAFifoOrStandardInput)
{
    // Declares more than it holds, so that the end of the pipe is met too.
    const std::string bytes = wavHeader(2 * 3000) + sampleBytes(noise(2500, 9000));
    const Expected expected = fromRegularFile(bytes);

    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer lives until the lambda returns, so it is there for as long as the program runs
    // and is gone before the results are checked.
    const RunResult fromFifo = [&] {
        const FifoWriter writer(fifo, bytes);
        return specgate({fifo, dir.path("fifo-out.wav")});
    }();
    EXPECT_EQ(fromFifo.status, 0);
    EXPECT_EQ(fromFifo.out, expected.peaks);
    EXPECT_EQ(readFile(dir.path("fifo-out.wav")), expected.output);

    // The file still holds the bytes that fromRegularFile wrote.
    const RunResult fromStdin = specgate({"/dev/stdin", dir.path("stdin-out.wav")}, {.stdinPath = in});
    EXPECT_EQ(fromStdin.status, 0);
    EXPECT_EQ(fromStdin.out, expected.peaks);
    EXPECT_EQ(readFile(dir.path("stdin-out.wav")), expected.output);
}

TEST_F(Robustness, OutputToAFifo)
{
    const std::string bytes = wavFile(noise(1800, 4000));
    const Expected expected = fromRegularFile(bytes, "0.5");

    const std::string fifo = dir.path("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Has to exist before the program starts: opening a FIFO for writing waits until someone opens
    // it for reading.
    FifoReader reader(fifo);
    const RunResult r = specgate({in, fifo, "0.5"});
    const std::string received = reader.text();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected.peaks);
    EXPECT_EQ(received, expected.output);
}

TEST_F(Robustness, Devices)
{
    // Reads as an empty file: it can be opened, but gives none of the header's 44 bytes.
    RunResult r = specgate({"/dev/null", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Input is shorter than a WAV header: /dev/null\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    // A header of zeros declares no data.
    r = specgate({"/dev/zero", out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(out), std::string(44, '\0'));

    writeFile(in, wavFile(noise(600, 100)));
    r = specgate({in, "/dev/null"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.out).size(), 2u);
}

TEST_F(Robustness, DeclaredFarBeyondTheFile)
{
    const auto samples = noise(100, 20000);
    const std::string input = wavHeader(4'000'000) + sampleBytes(samples);
    writeFile(in, input);
    const RunResult r = specgate({in, out, "0"});
    EXPECT_EQ(r.status, 0);
    // 2,000,000 samples are 3906 whole blocks and one of 128, so 3907 lines, though the file's 100
    // samples fill only part of the first.
    EXPECT_EQ(lines(r.out).size(), (2'000'000u + 511) / 512);
    auto expected = samples;
    expected.resize(2'000'000, 0);
    EXPECT_EQ(outputSamples(out), expected);
    EXPECT_EQ(readFile(in), input);
}

TEST_F(Robustness, HeaderEndingMidSample)
{
    // One byte after the header: the low byte of sample 0; the rest is zeros.
    writeFile(in, wavHeader(1000) + "\x7f");
    const RunResult r = specgate({in, out, "0"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::int16_t> expected(500, 0);
    expected[0] = 0x7f;
    EXPECT_EQ(outputSamples(out), expected);
}

TEST_F(Robustness, UnusualNamesAreJustNames)
{
    const std::string input = wavFile(noise(700, 3000));
    // The bytes are the same for each pair of names, so one run under plain names gives the result
    // expected of them all.
    const Expected expected = fromRegularFile(input);
    for (const auto& [inName, outName] : {std::pair{"-in.wav", "--out.wav"}, std::pair{"in put.wav", "out put.wav"},
                                          std::pair{"-", "--"}}) {
        writeFile(dir.path(inName), input);
        const RunResult r = specgate({dir.path(inName), dir.path(outName)});
        EXPECT_EQ(r.status, 0) << inName;
        EXPECT_EQ(r.out, expected.peaks) << inName;
        EXPECT_EQ(readFile(dir.path(outName)), expected.output) << inName;
    }
}

TEST_F(Robustness, NamesTooLongToOpen)
{
    writeFile(in, wavFile(noise(10, 10)));
    // 304 bytes, over the 255 that common Linux file systems allow for one name.
    const std::string longName = dir.path(std::string(300, 'x') + ".wav");
    RunResult r = specgate({in, longName});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "File open error: " + longName + "\n");

    r = specgate({longName, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "File open error: " + longName + "\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Robustness, ReadOnlyOutputFile)
{
    // Root may write to a read-only file, so as root (as CI runs) the
    // program runs as the unprivileged user nobody.
    RunOptions options;
    if (geteuid() == 0) {
        // The prefix goes in front of the whole command, so the program starts with user and group
        // already changed.
        options.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // The other user needs to enter the folder and read it; otherwise the run would fail on
        // the input and not on the output.
        std::filesystem::permissions(dir.path(""), std::filesystem::perms::others_read |
                                                       std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
    }
    writeFile(in, wavFile(noise(10, 10)));
    writeFile(out, "keep");
    // Read permission for the owner and for others, write for nobody: opening for writing fails
    // whether the program runs as the owner or as the other user.
    std::filesystem::permissions(out, std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
    const RunResult r = specgate({in, out}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "File open error: " + out + "\n");
    EXPECT_EQ(readFile(out), "keep");
}

TEST_F(Robustness, RedparamAtTheLimitsOfAtof)
{
    const auto samples = noise(600, 32767);
    writeFile(in, wavFile(samples));
    // Gates the same input at the given redparam, so that two spellings can be compared by their
    // samples.
    const auto run = [&](const std::string& redparam) {
        const RunResult r = specgate({in, out, redparam});
        EXPECT_EQ(r.status, 0) << redparam;
        return outputSamples(out);
    };
    const std::vector<std::int16_t> silence(600, 0);
    // 1e400 overflows to infinity and 1e-400 underflows to 0. 0x1p-2 is hexadecimal for 1 * 2^-2 =
    // 0.25. In " +2abc" the space is skipped and reading stops at the first letter, which leaves
    // 2.
    const struct {
        std::string redparam;
        std::string sameAs;  // a plain spelling of the same value
    } cases[] = {{"1e400", "1e300"}, {"inf", "1e300"}, {"-0", "0"}, {"nan", "0"}, {"-inf", "0"},
                 {"1e-400", "0"},    {"0x1p-2", "0.25"}, {" +2abc", "2"}, {"", "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(run(c.redparam), run(c.sameAs)) << c.redparam;
    // The loop shows only that two spellings agree. These two lines tie the extremes to known
    // results: all silence at 1e300, the input itself at 0.
    EXPECT_EQ(run("1e300"), silence);
    EXPECT_EQ(run("0"), samples);
}

}  // namespace
