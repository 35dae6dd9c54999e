// The standard streams when they are not what a run expects: standard
// output closed, or on a full disk, and standard input and error closed.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace {

class StandardStreams : public ProgramOnARecording {};

// A write error, never a success, for a run and for --help and --version
// alike. Closed, standard output fails before any file is opened; on a full
// disk (/dev/full), at the first peak line: the output is then as it was.
TEST_F(StandardStreams, StandardOutputThatCannotBeWritten)
{
    std::string whole;
    gatedWhole(whole);
    const RunOptions closed{.closed = {1}};
    const RunOptions full{.stdoutPath = "/dev/full"};
    const struct {
        std::vector<std::string> args;
        const RunOptions& options;
        std::optional<std::string> output;  // none: out.wav is not created
    } cases[] = {
        {{"--version"}, closed, std::nullopt}, {{"--help"}, closed, std::nullopt}, {{"-h"}, closed, std::nullopt},
        {{rec, out}, closed, std::nullopt},    {{"--version"}, full, std::nullopt}, {{"--help"}, full, std::nullopt},
        {{"-h"}, full, std::nullopt},          {{rec, out}, full, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (&c.options == &closed ? ", standard output closed" : ", standard output full"));
        std::filesystem::remove(out);
        RunResult r = specgate(c.args, c.options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Write error: standard output\n");
        if (c.output) {
            EXPECT_TRUE(readFile(out) == *c.output);
            continue;
        }
        EXPECT_FALSE(std::filesystem::exists(out));
        // Nor is an earlier result emptied.
        writeFile(out, "an earlier result");
        r = specgate(c.args, c.options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(readFile(out), "an earlier result");
    }

    // On a terminal, a run's failed peak line says why.
    const RunResult r = specgate({rec, out}, {.stdoutPath = "/dev/full", .stderrTo = RunOptions::Stream::terminal});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Write error: standard output\r\n"
                     "specgate: warning: standard output could not be written: No space left on device\r\n");
    EXPECT_EQ(readFile(rec), recording);
}

// Standard output on a file system whose write takes nothing: a write
// error at once, not a retry for ever, and the output as it was. A write
// interrupted before it wrote anything is made again.
TEST_F(StandardStreams, AStandardOutputThatTakesNothingIsAWriteError)
{
    if (underWrapper())
        GTEST_SKIP() << "the standard output is preloaded into the program, which a wrapper such as valgrind runs";
    const RunResult expected = specgate({rec, out});
    const std::string gated = readFile(out);
    const std::string shim = "LD_PRELOAD=" STANDARD_OUTPUT_LIBRARY;
    const std::string lenient = "ASAN_OPTIONS=verify_asan_link_order=0";
    writeFile(out, "an earlier result");
    for (const std::vector<std::string>& args : {std::vector<std::string>{rec, out}, {"--help"}, {"--version"}}) {
        const RunResult r =
            specgate(args, {.environment = {shim, "STANDARD_OUTPUT=takes-nothing", lenient}, .timeoutSeconds = 20});
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "Write error: standard output\n") << args[0];
    }
    EXPECT_EQ(readFile(out), "an earlier result");
    EXPECT_FALSE(std::filesystem::exists(out + unfinishedSuffix));

    const RunResult r = specgate({rec, out}, {.environment = {shim, "STANDARD_OUTPUT=interrupted", lenient}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected.out);
    EXPECT_TRUE(readFile(out) == gated);
}

TEST_F(StandardStreams, NoFileTakesThePlaceOfAClosedStream)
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

}  // namespace
