// What a mistyped command, a closed or redirected standard stream and a
// failing disk do: no file is lost or emptied, no failure passes for success.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace {

class Safety : public Program {
protected:
    std::string rec = dir.path("rec.wav");
    std::string recording = wavFile(noise(1500, 5000));

    void SetUp() override { writeFile(rec, recording); }
};

TEST_F(Safety, MistypedCommandsLeaveEveryFileAsItWas)
{
    const std::string clean = dir.path("clean.wav");
    const std::string cleaned = dir.path("rec.clean.wav");
    writeFile(dir.path("short.wav"), "RIFF");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{clean, rec}, "File open error: " + clean + "\n"},  // names swapped, the output not made yet
        {{"2", rec, cleaned}, "File open error: 2\n"},       // redparam first
        {{"-v", rec, out}, "File open error: -v\n"},
        {{"--help", rec}, "File open error: --help\n"},
        {{dir.path(""), rec}, "File open error: " + dir.path("") + "\n"},
        {{dir.path("short.wav"), rec}, "Input is shorter than a WAV header: " + dir.path("short.wav") + "\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = specgate(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readFile(rec), recording) << c.err;
        EXPECT_FALSE(std::filesystem::exists(clean));
        EXPECT_FALSE(std::filesystem::exists(cleaned));
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(Safety, ClosedStandardOutputFailsBeforeAnyFileIsOpened)
{
    const RunResult r = specgate({rec, out}, {.closed = {1}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Write error: standard output\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    writeFile(out, "an earlier result");
    EXPECT_EQ(specgate({rec, out}, {.closed = {1}}).status, 1);
    EXPECT_EQ(readFile(out), "an earlier result");
}

TEST_F(Safety, NoFileTakesThePlaceOfAClosedStream)
{
    if (underWrapper())
        GTEST_SKIP() << "a wrapper such as valgrind needs the standard streams that this closes";
    const RunResult expected = specgate({rec, out});
    const std::string gated = readFile(out);
    std::filesystem::remove(out);

    // With standard input and error closed the output would otherwise be
    // descriptor 0 or 2, and a message would land in the audio.
    const RunResult r = specgate({rec, out}, {.closed = {0, 2}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(readFile(out), gated);

    const std::string missing = dir.path("missing.wav");
    EXPECT_EQ(specgate({rec, missing + "/out.wav"}, {.closed = {2}}).status, 1);
}

TEST_F(Safety, OutputThatIsStandardOutputIsRefused)
{
    const std::string peaks = dir.path("peaks.txt");
    writeFile(peaks, "earlier lines\n");
    std::filesystem::create_hard_link(peaks, dir.path("hard.txt"));
    std::filesystem::create_symlink(peaks, dir.path("soft.txt"));
    for (const std::string& name : {peaks, dir.path("hard.txt"), dir.path("soft.txt"), std::string("/dev/stdout"),
                                    std::string("/proc/self/fd/1")}) {
        const RunResult r = specgate({rec, name}, {.stdoutPath = peaks, .emptyStdoutFile = false});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, "Output and standard output are the same file: " + name + "\n");
        EXPECT_EQ(readFile(peaks), "earlier lines\n") << name;
        EXPECT_EQ(readFile(rec), recording);
    }

    // Standard output a FIFO, with a reader that takes everything.
    const std::string fifo = dir.path("lines.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RunResult throughFifo;
    {
        const FifoReader reader(fifo);
        throughFifo = specgate({rec, fifo}, {.stdoutPath = fifo});
    }
    EXPECT_EQ(throughFifo.status, 1);
    EXPECT_EQ(throughFifo.err, "Output and standard output are the same file: " + fifo + "\n");

    // A character device takes both.
    const RunResult toNull = specgate({rec, "/dev/null"}, {.stdoutPath = "/dev/null"});
    EXPECT_EQ(toNull.status, 0);
    EXPECT_EQ(toNull.err, "");
}

TEST_F(Safety, ReadErrorsAreReported)
{
    if (underWrapper())
        GTEST_SKIP() << "the failing disk is preloaded into the program, which a wrapper such as valgrind runs";
    // Larger than the 64 KiB the input is read by, so that the second read fails.
    const std::string input = wavFile(noise(100'000, 8000));
    writeFile(in, input);
    const RunResult whole = specgate({in, out});
    const std::string gated = readFile(out);
    std::filesystem::remove(out);

    const std::string failing = "LD_PRELOAD=" FAILING_READ_LIBRARY;
    // A sanitizer's runtime wants to come first; the shim takes nothing of it.
    const std::string lenient = "ASAN_OPTIONS=verify_asan_link_order=0";

    // In the header: nothing is created.
    RunResult r = specgate({in, out}, {.environment = {failing, "FAILING_READ_AFTER=20", lenient}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Read error: " + in + "\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    // Among the samples: the blocks before the failure stay, nothing after it
    // is written.
    r = specgate({in, out}, {.environment = {failing, "FAILING_READ_AFTER=65536", lenient}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Read error: " + in + "\n");
    const std::size_t blocksRead = (65536 - 44) / 1024;
    EXPECT_EQ(lines(r.out).size(), blocksRead);
    EXPECT_EQ(r.out, whole.out.substr(0, r.out.size()));
    EXPECT_EQ(readFile(out), gated.substr(0, 44 + 1024 * blocksRead));
    EXPECT_EQ(readFile(in), input);
}

// A file system that stops taking data (write returns 0): a write error at
// once, not a retry for ever, with the blocks written before it kept.
TEST_F(Safety, AWriteThatTakesNothingIsAWriteError)
{
    if (underWrapper())
        GTEST_SKIP() << "the file system that takes nothing is preloaded into the program, which a wrapper such as "
                        "valgrind runs";
    const std::string input = wavFile(noise(100'000, 8000));
    writeFile(in, input);
    ASSERT_EQ(specgate({in, out}).status, 0);
    const std::string gated = readFile(out);
    std::filesystem::remove(out);

    // The first 64 KiB go out whole, the next write is cut short after one
    // block, and the one after that takes nothing.
    const RunResult r = specgate({in, out}, {.environment = {"LD_PRELOAD=" FAILING_WRITE_LIBRARY,
                                                             "FAILING_WRITE_AFTER=" + std::to_string(44 + 1024 * 64),
                                                             "ASAN_OPTIONS=verify_asan_link_order=0"},
                                             .timeoutSeconds = 20});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Write error: " + out + "\n");
    EXPECT_EQ(readFile(out), gated.substr(0, 44 + 1024 * 64));
    EXPECT_EQ(readFile(in), input);
}

// An output that reaches the size limit (ulimit -f) would end the run by
// SIGXFSZ: it is a write error, with what was written kept.
TEST_F(Safety, AnOutputPastTheSizeLimitIsAWriteError)
{
    if (runProgram("prlimit", {"--version"}).status != 0)
        GTEST_SKIP() << "no prlimit";
    const std::string input = wavFile(noise(100'000, 8000));
    writeFile(in, input);
    ASSERT_EQ(specgate({in, out}).status, 0);
    const std::string gated = readFile(out);
    std::filesystem::remove(out);

    const RunResult r = specgate({in, out}, {.prefix = {"prlimit", "--fsize=100000"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Write error: " + out + "\n");
    EXPECT_EQ(readFile(out), gated.substr(0, 100'000));
    EXPECT_EQ(readFile(in), input);
}

TEST_F(Safety, HelpAndVersion)
{
    for (const std::string flag : {"--help", "-h"}) {
        const RunResult r = specgate({flag});
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("usage: specgate infile.wav outfile.wav [redparam]\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("man specgate"), std::string::npos);
    }
    RunResult r = specgate({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "specgate " SPECGATE_VERSION "\n");

    r = specgate({"--version"}, {.stdoutPath = "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Write error: standard output\n");

    // Any other single word is a missing argument.
    for (const std::string word : {"-v", "--usage", "help"}) {
        r = specgate({word});
        EXPECT_EQ(r.status, 1) << word;
        EXPECT_EQ(r.err, usage);
    }
}

}  // namespace
