// specgate --check: what a run would say of each file's header, said
// without a run, for a script.

#include "folder_state.h"
#include "program_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string littleEndian(std::uint32_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>(v >> (8 * i) & 0xff));
    return s;
}

std::string bigEndian(std::uint32_t v, int bytes)
{
    std::string s = littleEndian(v, bytes);
    return {s.rbegin(), s.rend()};
}

std::string withDataSize(std::string file, std::uint32_t size)
{
    file.replace(40, 4, littleEndian(size, 4));
    return file;
}

const std::string samples = sampleBytes(noise(3000, 3000, 4));

// The header shapes that real files have, as their producers write them,
// each before the same 3,000 samples.
struct Shape {
    std::string what;
    std::string bytes;
};

std::vector<Shape> shapes()
{
    // 16-bit PCM with an 18-byte fmt chunk: "data" at 38, bytes 40-43 "ta"
    // and half of the real size.
    const std::string eighteenByteFmt = "RIFF" + littleEndian(38 + 8 + 6000 - 8, 4) + "WAVEfmt " +
                                        littleEndian(18, 4) + littleEndian(1, 2) + littleEndian(1, 2) +
                                        littleEndian(22050, 4) + littleEndian(44100, 4) + littleEndian(2, 2) +
                                        littleEndian(16, 2) + littleEndian(0, 2) + "data" + littleEndian(6000, 4);
    // WAVE_FORMAT_EXTENSIBLE, as sox writes above 16 bits or two channels.
    const std::string extensible = "RIFF" + littleEndian(60 + 8 + 6000 - 8, 4) + "WAVEfmt " + littleEndian(40, 4) +
                                   littleEndian(0xfffe, 2) + littleEndian(1, 2) + littleEndian(16000, 4) +
                                   littleEndian(32000, 4) + littleEndian(2, 2) + littleEndian(16, 2) +
                                   littleEndian(22, 2) + littleEndian(16, 2) + littleEndian(4, 4) +
                                   std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16) +
                                   "data" + littleEndian(6000, 4);
    // A big-endian WAV file: every number in the other order.
    const std::string rifx = "RIFX" + bigEndian(36 + 6000, 4) + "WAVEfmt " + bigEndian(16, 4) + bigEndian(1, 2) +
                             bigEndian(2, 2) + bigEndian(44100, 4) + bigEndian(176400, 4) + bigEndian(4, 2) +
                             bigEndian(16, 2) + "data" + bigEndian(6000, 4);
    std::string list = wavHeader(26);  // ffmpeg's LIST chunk where data belongs
    list.replace(36, 4, "LIST");
    const std::string canonical = wavHeader(6000) + samples;
    return {
        {"canonical", canonical},
        {"LIST chunk", list + samples},
        {"18-byte fmt chunk", eighteenByteFmt + samples},
        {"extensible fmt chunk", extensible + samples},
        {"data size too large", withDataSize(canonical, 16000)},
        {"data size too small", withDataSize(canonical, 2000)},
        {"0x7ffff000", withDataSize(canonical, 0x7ffff000)},
        {"0x80000000", withDataSize(canonical, 0x80000000)},
        {"RIFX", rifx + samples},
        {"not RIFF", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x07')},
        {"shorter than 44 bytes", canonical.substr(0, 30)},
    };
}

const std::string warningPrefix = "specgate: warning: ";

// Each line that a terminal showed, the warnings without their prefix.
std::vector<std::string> withoutPrefix(const std::vector<std::string>& shown)
{
    std::vector<std::string> result;
    for (const std::string& line : shown)
        result.push_back(line.starts_with(warningPrefix) ? line.substr(warningPrefix.size()) : line);
    return result;
}

class Check : public Program {
protected:
    struct Told {
        bool gating;  // a peak line came (and the run was then ended)
        int status;
        std::vector<std::string> lines;
    };

    // What a run on input tells a terminal before its first block: its
    // standard output is a FIFO, and the run is ended by SIGTERM once the
    // first peak line, which comes after the header's warnings, is out, so
    // that a header that declares gigabytes writes none of them.
    Told toldByARun(const std::string& input)
    {
        const std::string fifo = dir.path("lines.fifo");
        std::filesystem::remove(fifo);
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Open before the run, whose standard output is opened as it starts.
        const int lines = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(lines, 0);
        bool gating = false;
        const RunResult run = specgate(
            {input, out}, {.stdoutPath = fifo,
                           .stderrTo = RunOptions::Stream::terminal,
                           .whileRunning = [&](pid_t pid) {
                               const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                               char byte = 0;
                               while (!gating && std::chrono::steady_clock::now() < deadline) {
                                   pollfd waiting{lines, POLLIN, 0};
                                   poll(&waiting, 1, 100);
                                   const ssize_t got = read(lines, &byte, 1);
                                   // No writer: the run ended, with no block, or
                                   // (under qemu-user) has yet to open the FIFO.
                                   if (got == 0 && hasEnded(pid))
                                       break;
                                   gating = got == 1 && byte == '\n';
                               }
                               if (gating)
                                   kill(pid, SIGTERM);
                           }});
        close(lines);
        std::filesystem::remove(out);
        return {gating, run.status, withoutPrefix(terminalLines(run.err))};
    }
};

// For every shape, word for word what a run tells a terminal: the findings
// on standard output, a refusal on standard error; one line for a file
// that gates as it is; nothing written.
TEST_F(Check, SaysWhatARunTellsATerminal)
{
    const std::string name = dir.path("take.wav");
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.what);
        writeFile(name, shape.bytes);
        const Told run = toldByARun(name);
        const std::vector<std::string>& told = run.lines;

        const auto before = folderState(dir.path(""));
        const RunResult check = specgate({"--check", name});
        EXPECT_EQ(folderState(dir.path("")), before);
        if (!run.gating && run.status != 0) {  // refused: no block, and a message
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(check.status, 2);
            EXPECT_EQ(check.out, "");
            EXPECT_EQ(lines(check.err), told);
        } else if (told.empty()) {
            EXPECT_EQ(check.status, 0);
            EXPECT_EQ(check.out, name + " gates as it is: a canonical 16-bit PCM WAV header\n");
            EXPECT_EQ(check.err, "");
        } else {
            EXPECT_EQ(check.status, 1);
            EXPECT_EQ(lines(check.out), told);
            EXPECT_EQ(check.err, "");
        }
    }
}

// Of many files, the worst: 1 where one has warnings, 2 where one could not
// be gated at all, each said in turn.
TEST_F(Check, StatusOfManyFiles)
{
    const std::string good = dir.path("good.wav");
    const std::string list = dir.path("list.wav");
    const std::string missing = dir.path("missing.wav");
    writeFile(good, wavFile(noise(1000, 3000)));
    std::string listHeader = wavHeader(26);
    listHeader.replace(36, 4, "LIST");
    writeFile(list, listHeader + samples);
    std::filesystem::create_directory(dir.path("folder.wav"));
    const struct {
        std::vector<std::string> files;
        int status;
    } cases[] = {
        {{good, good}, 0},
        {{good, list, good}, 1},
        {{list, missing, good}, 2},
        {{dir.path("folder.wav")}, 2},
        {{}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--check"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        EXPECT_EQ(specgate(args).status, c.status) << args.size();
    }
    const RunResult mixed = specgate({"--check", list, missing, good});
    const std::vector<std::string> said = lines(mixed.out);
    ASSERT_EQ(said.size(), 4u) << mixed.out;
    EXPECT_TRUE(said[0].starts_with(list + " has no canonical 16-bit PCM WAV header"));
    EXPECT_EQ(said[3], good + " gates as it is: a canonical 16-bit PCM WAV header");
    EXPECT_EQ(mixed.err, "File open error: " + missing + "\n");
    // The reason, where a run gives it.
    const RunResult shown = specgate({"--check", missing}, {.stderrTo = RunOptions::Stream::terminal});
    EXPECT_EQ(terminalLines(shown.err),
              (std::vector<std::string>{"File open error: " + missing,
                                        warningPrefix + "the input '" + missing +
                                            "' could not be opened: No such file or directory"}));
    EXPECT_EQ(specgate({"--check"}).err, "usage: specgate --check FILE...\n");
    // Findings that cannot be written: 2, not the 1 of a warning.
    for (const RunOptions& lost : {RunOptions{.stdoutPath = "/dev/full"}, RunOptions{.closed = {1}}}) {
        const RunResult r = specgate({"--check", good}, lost);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "Write error: standard output\n");
    }
}

// A file named --check is reached as ./--check, and is gated; a pipe is
// checked as a run would read it, with the advice to save it first.
TEST_F(Check, NamesThatLookLikeTheOptionAndPipes)
{
    writeFile(dir.path("--check"), wavFile(noise(1000, 3000)));
    const RunResult named =
        specgate({"--check", "./--check"}, {.prefix = {"env", "-C", dir.path("")}});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.out, "./--check gates as it is: a canonical 16-bit PCM WAV header\n");
    const RunResult gated = specgate({"./--check", "out.wav"}, {.prefix = {"env", "-C", dir.path("")}});
    EXPECT_EQ(gated.status, 0) << gated.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path("out.wav")));

    std::string list = wavHeader(26);
    list.replace(36, 4, "LIST");
    writeFile(in, list + samples);
    const RunResult piped = specgate({"--check", "/dev/stdin"}, {.stdinPath = in});
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.out.find("INPUT.wav stands for the file given as /dev/stdin"), std::string::npos) << piped.out;
}

}  // namespace
