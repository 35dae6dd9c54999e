// The warnings for a person at a terminal: shown only when standard error is
// one, and never changing what a script sees.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace {

// A count as the warnings write it: 1,536,000.
std::string withCommas(long long n)
{
    const std::string digits = std::to_string(n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

std::string withDataSize(std::string file, std::uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        file[40 + i] = static_cast<char>(size >> (8 * i) & 0xff);
    return file;
}

class WarningsOnATerminal : public Program {
protected:
    // Runs the program once with standard error on a pipe and once on a
    // terminal; everything but the warnings must be the same, and the pipe
    // must see none. Returns the terminal's lines. With fifoBytes, the input
    // args[0] is a FIFO, fed these bytes for each run.
    std::vector<std::string> warnings(const std::vector<std::string>& args, const std::string* fifoBytes = nullptr)
    {
        const auto run = [&](RunOptions::Stream stderrTo) {
            std::optional<FifoWriter> writer;
            if (fifoBytes != nullptr)
                writer.emplace(args[0], *fifoBytes);
            return specgate(args, {.stderrTo = stderrTo});
        };
        const RunResult quiet = run(RunOptions::Stream::pipe);
        const std::string quietOutput = readFile(args[1]);
        const RunResult shown = run(RunOptions::Stream::terminal);
        EXPECT_EQ(shown.status, quiet.status);
        EXPECT_EQ(shown.out, quiet.out);
        EXPECT_EQ(readFile(args[1]), quietOutput);
        EXPECT_EQ(quiet.err, "") << "on a pipe: " << quiet.err;
        const std::vector<std::string> shownLines = terminalLines(shown.err);
        for (const std::string& line : shownLines)
            EXPECT_EQ(line.rfind("specgate: warning: ", 0), 0u) << line;
        return shownLines;
    }
};

::testing::AssertionResult hasLineContaining(const std::vector<std::string>& shown, const std::string& part)
{
    for (const std::string& line : shown) {
        if (line.find(part) != std::string::npos)
            return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure() << "no line contains \"" << part << "\"; shown:";
    for (const std::string& line : shown)
        failure << "\n  " << line;
    return failure;
}

TEST_F(WarningsOnATerminal, NoneForACanonicalFileAndAPlainRedparam)
{
    writeFile(in, wavFile(noise(1500, 3000)));
    EXPECT_TRUE(warnings({in, out, "2"}).empty());
}

TEST_F(WarningsOnATerminal, HeaderThatIsNotTheCanonicalOne)
{
    const std::string samples = sampleBytes(noise(600, 3000));
    std::string ffmpeg = wavHeader(1200);  // a LIST chunk where data belongs
    ffmpeg.replace(36, 4, "LIST");
    std::string floats = wavHeader(1200);
    floats[16] = 18;  // fmt chunk size
    floats[20] = 3;   // IEEE float
    floats[34] = 32;  // bits per sample
    floats.replace(0, 4, "RF64");  // little-endian, as a RIFF file (a RIFX file is big-endian)
    const struct {
        std::string header;
        std::vector<std::string> found;
    } cases[] = {
        {ffmpeg, {"'LIST' at offset 36 where 'data' belongs"}},
        {floats,
         {"'RF64' at offset 0 where 'RIFF' belongs", "fmt chunk size 18, not 16", "format tag 3, not 1 (PCM)",
          "32 bits per sample, not 16"}},
    };
    for (const auto& c : cases) {
        writeFile(in, c.header + samples);
        const auto shown = warnings({in, out});
        for (const std::string& f : c.found)
            EXPECT_TRUE(hasLineContaining(shown, f));
        EXPECT_TRUE(hasLineContaining(shown, "a canonical copy: sox '" + in + "' -b 16 -e signed-integer COPY.wav"));
        EXPECT_TRUE(hasLineContaining(shown, "-c:a pcm_s16le -map_metadata -1 -fflags +bitexact COPY.wav"));
    }
}

TEST_F(WarningsOnATerminal, DataSizeBeyondTheFile)
{
    const std::string bytes = wavHeader(6000) + sampleBytes(noise(1000, 3000));
    writeFile(in, bytes);
    EXPECT_TRUE(hasLineContaining(warnings({in, out}), "declares 3,000 samples but holds 1,000; the other 2,000 will be "
                                                       "written as zeros"));
    // An odd last byte is no sample: 900 held, not 901.
    writeFile(in, wavHeader(3000) + sampleBytes(noise(900, 3000)) + "\x01");
    EXPECT_TRUE(hasLineContaining(warnings({in, out}), "declares 1,500 samples but holds 900; the other 600 will be "
                                                       "written as zeros"));
    writeFile(in, bytes);

    // From a pipe the shortfall is known only at the end.
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto shown = warnings({fifo, out}, &bytes);
    EXPECT_TRUE(hasLineContaining(shown, fifo + " ended 2,000 samples short of the 3,000 its header declares; they "
                                                "were written as zeros"));

    // ffmpeg's size when it streams: -1, so nothing is processed.
    writeFile(in, withDataSize(wavFile(noise(1000, 3000)), 0xffffffff));
    EXPECT_TRUE(hasLineContaining(warnings({in, out}), "declares a data size of 0xffffffff, which programs write while "
                                                       "they do not know the length: into a file that they are still "
                                                       "recording"));
}

// Headers whose bytes 40-43 are no data size: the warnings say what the
// file really holds, and give the canonical copy, not a command that cuts
// it, as the fix.
TEST_F(WarningsOnATerminal, NonCanonicalHeadersTellWhatTheFileHolds)
{
    // 16-bit PCM with an 18-byte fmt chunk, 45,312 bytes: "data" at 38, so
    // that bytes 40-43 hold "ta" and half of the real size.
    std::string eighteenByteFmt = wavHeader(0);
    eighteenByteFmt[16] = 18;
    eighteenByteFmt.replace(36, 8, std::string("\0\0data", 6) + "\xd2\xb0");
    const std::string eighteenByteFile = eighteenByteFmt + sampleBytes(noise(22634, 3000));
    // ffmpeg's LIST chunk of 26 bytes where "data" belongs.
    std::string list = wavHeader(26);
    list.replace(36, 4, "LIST");
    const std::string listFile = list + sampleBytes(noise(46033, 3000));
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string copy = "a canonical copy: sox '" + in + "' -b 16 -e signed-integer COPY.wav";
    const struct {
        std::string what;
        const std::string& bytes;
        bool throughFifo;
        std::vector<std::string> shown, notShown;
    } cases[] = {
        {"18-byte fmt chunk", eighteenByteFile, false,
         {in + " declares 2,966,577,524 bytes of samples in bytes 40-43, where the file holds 22,634 samples after "
               "byte 44; 2 GiB or more is read as negative: nothing will be processed, only the header written",
          copy},
         {"PART.wav", "cut it"}},
        {"18-byte fmt chunk through a FIFO", eighteenByteFile, true,
         {fifo + " declares 2,966,577,524 bytes of samples in bytes 40-43, 2 GiB or more",
          "the input cannot be read twice: save it to a file, INPUT.wav, first; then a canonical copy: sox INPUT.wav "
          "-b 16 -e signed-integer COPY.wav"},
         {"PART.wav"}},
        {"LIST chunk", listFile, false,
         {in + " declares 26 bytes of samples in bytes 40-43: only 13 of the 46,033 samples after byte 44 will be "
               "processed",
          copy},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> shown;
        if (c.throughFifo) {
            shown = warnings({fifo, out}, &c.bytes);
        } else {
            writeFile(in, c.bytes);
            shown = warnings({in, out});
        }
        for (const std::string& part : c.shown)
            EXPECT_TRUE(hasLineContaining(shown, part));
        for (const std::string& part : c.notShown)
            EXPECT_FALSE(hasLineContaining(shown, part));
    }
}

TEST_F(WarningsOnATerminal, ArgumentsThatAreAlmostCertainlyMistakes)
{
    writeFile(in, wavFile(noise(700, 3000)));
    const struct {
        std::vector<std::string> extra;
        std::string shown;
    } cases[] = {
        {{"20dB"}, "redparam '20dB' is not a number; it was read as 20"},
        {{"rec3.wav"}, "redparam 'rec3.wav' is not a number; it was read as 0"},
        {{""}, "redparam '' is not a number; it was read as 0"},
        {{"2", "b.wav"}, "1 argument after redparam ignored: 'b.wav'"},
        {{"2", "b.wav", "c d.wav"}, "2 arguments after redparam ignored: 'b.wav' 'c d.wav'"},
        // What comes from outside cannot reach the terminal as a control sequence.
        {{"\x1b]0;owned\x07"}, "redparam '\\x1b]0;owned\\x07' is not a number"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {in, out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto shown = warnings(args);
        EXPECT_TRUE(hasLineContaining(shown, c.shown));
        EXPECT_EQ(shown.size(), 1u) << c.shown;
    }
    for (const std::string plain : {"2", "0.5", "51.2", "1e-310"})
        EXPECT_TRUE(warnings({in, out, plain}).empty()) << plain;

    // Three ignored arguments are listed; of more, the first three and "...".
    const struct {
        std::vector<std::string> ignored;
        std::string shown;
    } many[] = {
        {{"b", "c", "d"}, "3 arguments after redparam ignored: 'b' 'c' 'd'"},
        {{"b", "c", "d", "e"}, "4 arguments after redparam ignored: 'b' 'c' 'd' ..."},
        {{"b", "c", "d", "e", "f"}, "5 arguments after redparam ignored: 'b' 'c' 'd' ..."},
    };
    for (const auto& c : many) {
        std::vector<std::string> args = {in, out, "2"};
        args.insert(args.end(), c.ignored.begin(), c.ignored.end());
        EXPECT_EQ(warnings(args), std::vector<std::string>{"specgate: warning: " + c.shown});
    }
}

// Every value that atof gives is gated as the arithmetic says: the samples
// as they came where nothing is below the threshold, silence where
// everything is, the same peaks. A terminal is told of both, as it is of
// a redparam that is not a number.
TEST_F(WarningsOnATerminal, RedparamThatClearsNothingOrEverything)
{
    const std::vector<std::int16_t> samples = noise(1500, 3000);
    writeFile(in, wavFile(samples));
    const RunResult plain = specgate({in, out, "1"});
    const std::string nothing = " clears nothing: the threshold, 10 x redparam, is ";
    const std::string nothingAfter = ", and no magnitude is below it; the samples come out as they went in";
    const std::string everything = " clears everything: the threshold, 10 x redparam, is ";
    const std::string everythingAfter =
        ", above 512, the largest magnitude that a block of 16-bit samples has; every sample comes out as 0";
    enum class Output { input, silence, gated };
    const struct {
        std::string redparam;
        Output output;
        std::string shown;
    } cases[] = {
        {"nan", Output::input, "redparam 'nan'" + nothing + "nan" + nothingAfter},
        {"inf", Output::silence, "redparam 'inf'" + everything + "inf" + everythingAfter},
        {"-inf", Output::input, "redparam '-inf'" + nothing + "-inf" + nothingAfter},
        {"0", Output::input, "redparam '0'" + nothing + "0" + nothingAfter},
        {"-0", Output::input, "redparam '-0'" + nothing + "-0" + nothingAfter},
        {"1e400", Output::silence, "redparam '1e400'" + everything + "inf" + everythingAfter},
        {"1e-310", Output::input, ""},  // only bins that are 0 already are below it
        {"-1", Output::input, "redparam '-1'" + nothing + "-10" + nothingAfter},
        {"51.21", Output::silence, "redparam '51.21'" + everything + "512.1" + everythingAfter},
        {"51.2", Output::gated, ""},
        {"abc", Output::input,
         "redparam 'abc' is not a number; it was read as 0, which" + nothing + "0" + nothingAfter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.redparam);
        const std::vector<std::string> shown = warnings({in, out, c.redparam});
        EXPECT_EQ(shown, c.shown.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{"specgate: warning: " + c.shown});
        const RunResult run = specgate({in, out, c.redparam});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, plain.out);
        if (c.output == Output::input) {
            EXPECT_EQ(outputSamples(out), samples);
        } else if (c.output == Output::silence) {
            EXPECT_EQ(outputSamples(out), std::vector<std::int16_t>(samples.size()));
        }
    }
    // The largest magnitude there is, 512, at bin 0: kept where the
    // threshold is 512 and no warning is given, cleared where it is more.
    const std::vector<std::int16_t> loudest(512, -32768);
    writeFile(in, wavFile(loudest));
    ASSERT_EQ(specgate({in, out, "51.2"}).out, "512\n");
    EXPECT_EQ(outputSamples(out), loudest);
    ASSERT_EQ(specgate({in, out, "51.21"}).status, 0);
    EXPECT_EQ(outputSamples(out), std::vector<std::int16_t>(512));
}

// A script that asks with SPECGATE_WARNINGS=1 has on standard error, a
// file here, the lines a terminal shows, after the message (--check's
// findings are on standard output whatever it asks); any other value
// leaves standard error as it is.
TEST_F(WarningsOnATerminal, AScriptAsksForThemWithSpecgateWarnings)
{
    std::string list = wavHeader(26);
    list.replace(36, 4, "LIST");
    writeFile(in, list + sampleBytes(noise(3000, 3000)));
    const std::vector<std::vector<std::string>> runs = {
        {in, out, "abc"}, {dir.path("missing.wav"), out}, {"--check", in}};
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[0]);
        const RunResult shown = specgate(args, {.stderrTo = RunOptions::Stream::terminal});
        const RunResult asked = specgate(args, {.environment = {"SPECGATE_WARNINGS=1"}});
        EXPECT_EQ(asked.status, shown.status);
        EXPECT_EQ(asked.out, shown.out);
        EXPECT_EQ(lines(asked.err), terminalLines(shown.err));
        EXPECT_EQ(asked.err.find("specgate: warning: ") == std::string::npos, args[0] == "--check");
        const RunResult plain = specgate(args);
        for (const std::string value : {"0", "yes", ""}) {
            const RunResult other = specgate(args, {.environment = {"SPECGATE_WARNINGS=" + value}});
            EXPECT_EQ(other.err, plain.err) << value;
            EXPECT_EQ(other.err.find("warning"), std::string::npos) << value;
        }
    }
}

TEST_F(WarningsOnATerminal, ClippedSamplesAreCounted)
{
    // A full-scale square wave keeps its strongest harmonics and overshoots.
    std::vector<std::int16_t> square(1024);
    for (int i = 0; i < 1024; ++i)
        square[i] = i % 512 < 256 ? 32767 : -32767;
    writeFile(in, wavFile(square));
    const auto shown = warnings({in, out, "10"});
    ASSERT_EQ(shown.size(), 1u);
    // "specgate: warning: N of 1,024 samples ...", N a count from 1 up, with
    // commas (std::regex would draw GCC's false warnings in a sanitized build).
    const std::string before = "specgate: warning: ";
    const std::string after = " of 1,024 samples were clipped to the 16-bit range";
    ASSERT_GT(shown[0].size(), before.size() + after.size()) << shown[0];
    EXPECT_TRUE(shown[0].starts_with(before) && shown[0].ends_with(after)) << shown[0];
    const std::string count = shown[0].substr(before.size(), shown[0].size() - before.size() - after.size());
    EXPECT_TRUE(count.front() >= '1' && count.front() <= '9' &&
                count.find_first_not_of("0123456789,") == std::string::npos)
        << shown[0];
}

// A run that a signal ends says nothing more: a header that is not
// canonical has a warning for that and one with a conversion, and the
// signal that comes while the first is written leaves the second unsaid.
TEST_F(WarningsOnATerminal, NothingIsSaidOnceASignalHasCome)
{
    if (underWrapper())
        GTEST_SKIP() << "the signal is sent from inside the program, preloaded, which a wrapper such as valgrind runs";
    std::string file = wavFile(noise(1000, 3000));
    file[16] = 18;  // a fmt chunk of 18 bytes
    writeFile(in, file);
    const RunOptions onTerminal{.stderrTo = RunOptions::Stream::terminal};
    const auto said = [](const std::vector<std::string>& shown) {
        return std::count_if(shown.begin(), shown.end(),
                             [](const std::string& line) { return line.starts_with("specgate: warning: "); });
    };
    ASSERT_EQ(said(terminalLines(specgate({in, out}, onTerminal).err)), 2);
    std::filesystem::remove(out);

    RunOptions signalled = onTerminal;
    signalled.environment = {"LD_PRELOAD=" LATE_SIGNAL_LIBRARY, "LATE_SIGNAL_STANDARD_ERROR=1",
                             "ASAN_OPTIONS=verify_asan_link_order=0"};
    const RunResult r = specgate({in, out}, signalled);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(said(terminalLines(r.err)), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Error messages echo names: on a terminal a name cannot retitle the window
// or clear the screen; to a file the message is the same bytes as ever.
// After "File open error" a terminal is told which file and why.
TEST_F(WarningsOnATerminal, MessagesOnATerminal)
{
    writeFile(in, wavFile(noise(700, 3000)));
    std::filesystem::create_directory(dir.path("folder"));
    const std::string hostile = dir.path("\x1b]0;owned\x07\x1b[2J.wav");
    const std::string shownHostile = dir.path("\\x1b]0;owned\\x07\\x1b[2J.wav");
    const struct {
        std::vector<std::string> args;
        std::string message;
        std::string shownMessage;
        std::string why;
    } cases[] = {
        {{hostile, out}, "File open error: " + hostile, "File open error: " + shownHostile,
         "the input '" + shownHostile + "' could not be opened: No such file or directory"},
        {{dir.path("folder"), out}, "File open error: " + dir.path("folder"), "File open error: " + dir.path("folder"),
         "the input '" + dir.path("folder") + "' could not be opened: Is a directory"},
        {{in, dir.path("missing/out.wav")}, "File open error: " + dir.path("missing/out.wav"),
         "File open error: " + dir.path("missing/out.wav"),
         "the output '" + dir.path("missing/out.wav") + "' could not be opened: No such file or directory"},
        {{in, dir.path("folder")}, "File open error: " + dir.path("folder"), "File open error: " + dir.path("folder"),
         "the output '" + dir.path("folder") + "' could not be opened: Is a directory"},
        {{in, in}, "Input and output are the same file: " + in, "Input and output are the same file: " + in, ""},
        // As other tools read standard input.
        {{"-", out}, "File open error: -", "File open error: -",
         "the input '-' could not be opened: No such file or directory; to read standard input, name it /dev/stdin "
         "(specgate /dev/stdin out.wav < in.wav)"},
    };
    for (const auto& c : cases) {
        const RunResult toFile = specgate(c.args);
        EXPECT_EQ(toFile.status, 1);
        EXPECT_EQ(toFile.err, c.message + "\n");
        const RunResult toTerminal = specgate(c.args, {.stderrTo = RunOptions::Stream::terminal});
        EXPECT_EQ(toTerminal.status, 1);
        std::vector<std::string> expected = {c.shownMessage};
        if (!c.why.empty())
            expected.push_back("specgate: warning: " + c.why);
        EXPECT_EQ(terminalLines(toTerminal.err), expected);
    }
}

TEST_F(WarningsOnATerminal, OutputNameThatLooksLikeAnOption)
{
    writeFile(in, wavFile(noise(700, 3000)));
    // specgate rec.wav -o out.wav, run where the file "-o" may be made.
    const RunResult r = specgate({in, "-o", "2"},
                                 {.stderrTo = RunOptions::Stream::terminal, .prefix = {"env", "-C", dir.path("")}});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(hasLineContaining(terminalLines(r.err), "the output name '-o' starts with '-': it is taken as a file "
                                                        "name"));
    EXPECT_TRUE(std::filesystem::exists(dir.path("-o")));
}

// A regular input cut short while it is read is told at the end, as a pipe
// is. Standard output is a FIFO of one page, so that the run waits on it,
// at most a few hundred blocks in, while the test truncates the input.
TEST_F(WarningsOnATerminal, InputTruncatedDuringTheRun)
{
    const int blocks = 3000;
    const int kept = 1500;
    writeFile(in, wavFile(noise(512 * blocks, 3000)));
    const std::string fifo = dir.path("lines.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int lines = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(lines, 0);
    ASSERT_GT(fcntl(lines, F_SETPIPE_SZ, 4096), 0);
    std::string printed;
    const RunResult r = specgate({in, out}, {.stdoutPath = fifo,
                                             .stderrTo = RunOptions::Stream::terminal,
                                             .whileRunning = [&](pid_t pid) {
                                                 const auto deadline = std::chrono::steady_clock::now() +
                                                                       std::chrono::seconds(30);
                                                 bool truncated = false;
                                                 char chunk[4096];
                                                 while (std::chrono::steady_clock::now() < deadline) {
                                                     pollfd waiting{lines, POLLIN, 0};
                                                     poll(&waiting, 1, 10);
                                                     const ssize_t n = read(lines, chunk, sizeof chunk);
                                                     if (n > 0 && !truncated) {
                                                         truncated = true;
                                                         ASSERT_EQ(truncate(in.c_str(), 44 + 1024 * kept), 0);
                                                     }
                                                     if (n > 0)
                                                         printed.append(chunk, static_cast<std::size_t>(n));
                                                     // No writer: the run ended, or (under
                                                     // qemu-user) has yet to open the FIFO.
                                                     if (n == 0 && (waiting.revents & POLLHUP) != 0 && hasEnded(pid))
                                                         break;
                                                 }
                                             }});
    close(lines);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), blocks);
    EXPECT_TRUE(hasLineContaining(terminalLines(r.err),
                                  " ended " + withCommas(512 * (blocks - kept)) + " samples short of the " +
                                      withCommas(512 * blocks) + " its header declares"));
}

}  // namespace
