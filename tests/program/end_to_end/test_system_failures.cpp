// What the system denies a run part way: a disk that fails to read, a full
// disk, a file system that stops taking data, the size limit, and memory too
// short even for an exception. Each a message and status 1, never a
// success, with the input untouched and the output as it was, whether it
// was to be renamed over or copied into (a file with a second hard link).

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace {

class SystemFailures : public ProgramOnARecording {
protected:
    // An earlier result in out.wav, to be renamed over, or, with a second
    // hard link, copied into.
    void earlierResult(bool linked)
    {
        std::filesystem::remove(out);
        std::filesystem::remove(link);
        writeFile(out, "an earlier result");
        if (linked)
            std::filesystem::create_hard_link(out, link);
    }

    // After a failure: the earlier result as it was, with no new file left
    // beside it.
    void expectAfterFailure() const
    {
        EXPECT_EQ(readFile(out), "an earlier result");
        EXPECT_FALSE(std::filesystem::exists(out + unfinishedSuffix));
    }

    const std::string link = dir.path("link.wav");
};

TEST_F(SystemFailures, AFullDiskIsAWriteError)
{
    writeFile(in, wavFile(noise(5000, 100)));
    writeFile(dir.path("empty.wav"), wavHeader(0));

    RunResult r = specgate({in, "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Write error: /dev/full\n");

    r = specgate({dir.path("empty.wav"), "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Write error: /dev/full\n");

    // On a terminal, the system's reason follows on a line of its own.
    r = specgate({in, "/dev/full"}, {.stderrTo = RunOptions::Stream::terminal});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Write error: /dev/full\r\n"
                     "specgate: warning: the output '/dev/full' could not be written: No space left on device\r\n");
}

TEST_F(SystemFailures, ReadErrorsAreReported)
{
    if (underWrapper())
        GTEST_SKIP() << "the failing disk is preloaded into the program, which a wrapper such as valgrind runs";
    // Larger than the 64 KiB the input is read by, so that the second read fails.
    const std::string input = wavFile(noise(100'000, 8000));
    writeFile(in, input);
    const RunResult whole = specgate({in, out});
    std::filesystem::remove(out);

    const std::string failing = "LD_PRELOAD=" FAILING_READ_LIBRARY;
    // A sanitizer's runtime wants to come first; the shim takes nothing of it.
    const std::string lenient = "ASAN_OPTIONS=verify_asan_link_order=0";

    // In the header: nothing is created.
    RunResult r = specgate({in, out}, {.environment = {failing, "FAILING_READ_AFTER=20", lenient}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Read error: " + in + "\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    // Among the samples: nothing after the failure is written.
    for (const bool linked : {false, true}) {
        earlierResult(linked);
        r = specgate({in, out}, {.environment = {failing, "FAILING_READ_AFTER=65536", lenient}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Read error: " + in + "\n");
        const std::size_t blocksRead = (65536 - 44) / 1024;
        EXPECT_EQ(lines(r.out).size(), blocksRead);
        EXPECT_EQ(r.out, whole.out.substr(0, r.out.size()));
        expectAfterFailure();
        EXPECT_EQ(readFile(in), input);
    }
}

// An output that stops taking data part way, each way a write error with
// the input untouched and the earlier result as it was, whether it was to be
// renamed over or copied into:
struct OutputStop {
    const char* name;
    // Why the way cannot be tried here; "" where it can.
    std::string (*unavailable)();
    RunOptions options;
};

const OutputStop outputStops[] = {
    // A file system that stops taking data (write returns 0): a write error
    // at once, not a retry for ever. The first 64 KiB go out whole, the
    // next write is cut short after one block, and the one after that
    // takes nothing.
    {"AWriteThatTakesNothing",
     [] {
         return std::string(underWrapper() ? "the file system that takes nothing is preloaded into the program, "
                                             "which a wrapper such as valgrind runs"
                                           : "");
     },
     {.environment = {"LD_PRELOAD=" FAILING_WRITE_LIBRARY, "FAILING_WRITE_AFTER=" + std::to_string(44 + 1024 * 64),
                      "ASAN_OPTIONS=verify_asan_link_order=0"},
      .timeoutSeconds = 20}},
    // The size limit (ulimit -f), which would end the run by SIGXFSZ.
    {"PastTheSizeLimit",
     [] { return std::string(runProgram("prlimit", {"--version"}).status != 0 ? "no prlimit" : ""); },
     {.prefix = {"prlimit", "--fsize=100000"}}},
};

// Its name in the tests' names, not its bytes.
void PrintTo(const OutputStop& way, std::ostream* to)
{
    *to << way.name;
}

class OutputStops : public SystemFailures, public ::testing::WithParamInterface<OutputStop> {};

TEST_P(OutputStops, AreAWriteError)
{
    const OutputStop& way = GetParam();
    if (const std::string why = way.unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const std::string input = wavFile(noise(100'000, 8000));
    writeFile(in, input);

    for (const bool linked : {false, true}) {
        earlierResult(linked);
        const RunResult r = specgate({in, out}, way.options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Write error: " + out + "\n");
        expectAfterFailure();
        EXPECT_EQ(readFile(in), input);
    }
}

INSTANTIATE_TEST_SUITE_P(SystemFailures, OutputStops, ::testing::ValuesIn(outputStops),
                         [](const ::testing::TestParamInfo<OutputStop>& info) { return info.param.name; });

// With too little memory even for an exception, the C++ runtime would abort.
// Where the program starts at all, it ends with the message.
TEST_F(SystemFailures, OutOfMemoryEvenForAnException)
{
#ifdef SPECGATE_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime needs more memory than the program";
#endif
    if (underWrapper() || emulator != nullptr)
        GTEST_SKIP() << "a wrapper or an emulator needs more memory than the program";
    if (runProgram("prlimit", {"--version"}).status != 0)
        GTEST_SKIP() << "no prlimit";
    int reported = 0;
    for (int kib = 150; kib <= 400; kib += 10) {
        const RunResult r = specgate({rec, out}, {.prefix = {"prlimit", "--data=" + std::to_string(kib * 1024)}});
        if (r.status == 127)
            continue;  // the loader could not even start the program
        EXPECT_TRUE(r.status == 0 || (r.status == 1 && r.err == "out of memory\n"))
            << kib << " KiB: status " << r.status << ", " << r.err;
        reported += r.status == 1;
    }
    EXPECT_GT(reported, 0);
}

}  // namespace
