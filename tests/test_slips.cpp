// Slips that must lose nothing: an output that turns out to be the open
// input, standard output appended to the input, a run ended by a signal, two
// runs writing one output, a closed standard output, and memory too short
// even for an exception.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <thread>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Slips : public Program {
protected:
    std::string rec = dir.path("rec.wav");
    std::string recording = wavFile(noise(6000, 5000));

    void SetUp() override { writeFile(rec, recording); }

    // The output and peak lines of the recording gated as a regular file.
    RunResult gatedWhole(std::string& output)
    {
        const std::string whole = dir.path("whole.wav");
        const RunResult r = specgate({rec, whole});
        EXPECT_EQ(r.status, 0);
        output = readFile(whole);
        std::filesystem::remove(whole);
        return r;
    }
};

// /dev/fd/3 names no file before the input is open, and the input itself
// once it is: the check is made on the open files.
TEST_F(Slips, AnOutputThatIsTheOpenInputIsRefused)
{
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        std::string stdinPath;
    } cases[] = {
        {{rec, "/dev/fd/3"}, "/dev/null"},
        {{rec, "/proc/self/fd/3"}, "/dev/null"},
        {{"/dev/stdin", "/dev/fd/3"}, rec},
        {{"/dev/stdin", "/dev/fd/3"}, fifo},  // a pipe: it would write into its own input and could hang
    };
    for (const auto& c : cases) {
        std::optional<FifoWriter> writer;
        if (c.stdinPath == fifo)  // held open, as a producer writing into a pipe does
            writer.emplace(fifo, recording, true);
        const RunResult r = specgate(c.args, {.stdinPath = c.stdinPath, .closed = {3}});
        EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args[1] << " < " << c.stdinPath;
        EXPECT_EQ(r.err, "Input and output are the same file: " + c.args[1] + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readFile(rec), recording);
    }
}

TEST_F(Slips, StandardOutputThatIsTheInputIsRefused)
{
    const RunResult r = specgate({rec, out}, {.stdoutPath = rec, .emptyStdoutFile = false});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Input and standard output are the same file: " + rec + "\n");
    EXPECT_EQ(readFile(rec), recording);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A producer that stalls after a few blocks, and a signal: the run ends at
// once, by that signal, with every block whose line was printed in the output
// (they are still in its buffer when the signal comes).
TEST_F(Slips, SignalsKeepEveryBlockThatWasPrinted)
{
    std::string whole;
    const RunResult expected = gatedWhole(whole);
    const int blocks = 5;
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string peaks = dir.path("peaks.txt");
    // SIGQUIT and SIGXCPU would leave a core file where the run ends by them.
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);
    for (const int signal :
         {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF}) {
        // Under an emulator the program may start after whileRunning does:
        // no line of the run before may be taken for one of this run.
        std::filesystem::remove(peaks);
        std::filesystem::remove(out);
        const FifoWriter stalled(fifo, recording.substr(0, 44 + 1024 * blocks), true);
        bool printed = false;
        const RunResult r = specgate({fifo, out}, {.stdoutPath = peaks, .whileRunning = [&](pid_t pid) {
                                                       printed = waitForLines(peaks, blocks, pid);
                                                       kill(pid, signal);
                                                   }});
        ASSERT_TRUE(printed) << "signal " << signal;
        EXPECT_EQ(r.status, 128 + signal);
        // qemu-user says so when a signal whose default dumps core ends the
        // program it runs; the program itself says nothing.
        const std::string emulatorSays = "qemu: uncaught target signal";
        if (emulator == nullptr || r.err.compare(0, emulatorSays.size(), emulatorSays) != 0)
            EXPECT_EQ(r.err, "") << "signal " << signal;
        EXPECT_EQ(readFile(peaks), expected.out.substr(0, readFile(peaks).size()));
        EXPECT_EQ(lines(readFile(peaks)).size(), static_cast<std::size_t>(blocks)) << "signal " << signal;
        EXPECT_TRUE(readFile(out) == whole.substr(0, 44 + 1024 * blocks)) << "signal " << signal;
    }
}

// An output FIFO whose reader opens it and then stalls: the pipe fills and
// the write waits. A signal ends that wait within a moment, by that signal,
// and what the reader finally gets is the header and whole blocks, never
// fewer than peak lines were printed.
TEST_F(Slips, ASignalEndsAWriteToAStalledOutput)
{
    writeFile(rec, wavFile(noise(512 * 400, 5000)));  // far more than a pipe holds
    std::string whole;
    gatedWhole(whole);
    const std::string fifo = dir.path("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string peaks = dir.path("peaks.txt");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::filesystem::remove(peaks);
        // Read once the run has ended: all there is to read is in the pipe.
        FifoReader stalled(fifo, 2, true);
        std::chrono::steady_clock::time_point sent;
        bool printed = false;
        const RunResult r = specgate({rec, fifo}, {.stdoutPath = peaks, .whileRunning = [&](pid_t pid) {
                                                       printed = waitForLines(peaks, 16, pid);
                                                       // Until the lines stop: the pipe is full.
                                                       for (std::size_t before = 0; printed;) {
                                                           std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                                           const std::size_t now = readFile(peaks).size();
                                                           if (now == before)
                                                               break;
                                                           before = now;
                                                       }
                                                       sent = std::chrono::steady_clock::now();
                                                       kill(pid, signal);
                                                   },
                                                   .timeoutSeconds = 20});
        const auto took = std::chrono::steady_clock::now() - sent;
        const std::string received = stalled.text();
        ASSERT_TRUE(printed) << "signal " << signal;
        EXPECT_EQ(r.status, 128 + signal);
        EXPECT_LT(took, std::chrono::seconds(5)) << "signal " << signal;
        EXPECT_EQ(r.err, "");
        const std::size_t printedLines = lines(readFile(peaks)).size();
        EXPECT_LT(printedLines, 400u) << "signal " << signal;
        ASSERT_GE(received.size(), 44u) << "signal " << signal;
        EXPECT_EQ((received.size() - 44) % 1024, 0u) << "signal " << signal;
        EXPECT_GE((received.size() - 44) / 1024, printedLines) << "signal " << signal;
        EXPECT_TRUE(received == whole.substr(0, received.size())) << "signal " << signal;
    }
}

// A signal that comes just before a read or a write begins to wait on a
// stalled pipe does not interrupt that wait: the run ends all the same,
// within a moment, by that signal, with whole blocks.
TEST_F(Slips, ASignalJustBeforeAWaitEndsIt)
{
    if (underWrapper())
        GTEST_SKIP() << "the signal is sent from inside the program, preloaded, which a wrapper such as valgrind runs";
    writeFile(rec, wavFile(noise(512 * 400, 5000)));  // far more than a pipe holds
    std::string whole;
    gatedWhole(whole);
    const std::string fifo = dir.path("pipe.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string late = "LD_PRELOAD=" LATE_SIGNAL_LIBRARY;
    const std::string lenient = "ASAN_OPTIONS=verify_asan_link_order=0";
    const int blocks = 5;

    // The input: a producer that stalls after five blocks.
    std::filesystem::remove(out);
    RunResult r = [&] {
        const FifoWriter stalled(fifo, readFile(rec).substr(0, 44 + 1024 * blocks), true);
        const std::string after = "LATE_SIGNAL_READ_AFTER=" + std::to_string(44 + 1024 * blocks);
        return specgate({fifo, out}, {.environment = {late, after, lenient}, .timeoutSeconds = 20});
    }();
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(lines(r.out).size(), static_cast<std::size_t>(blocks));
    EXPECT_TRUE(readFile(out) == whole.substr(0, 44 + 1024 * blocks));

    // The output: a reader that stalls, once the pipe is full.
    FifoReader stalled(fifo, 2, true);
    r = specgate({rec, fifo}, {.environment = {late, "LATE_SIGNAL_WRITE_AFTER=0", lenient}, .timeoutSeconds = 20});
    const std::string received = stalled.text();
    EXPECT_EQ(r.status, 128 + SIGTERM);
    ASSERT_GE(received.size(), 44u + 1024);
    EXPECT_EQ((received.size() - 44) % 1024, 0u);
    EXPECT_GE((received.size() - 44) / 1024, lines(r.out).size());
    EXPECT_LT(lines(r.out).size(), 400u);
    EXPECT_TRUE(received == whole.substr(0, received.size()));
}

// `specgate noisy.wav clean.wav | head -n 5`: the header declares far more
// than the file holds, so that the run is still going when head leaves.
TEST_F(Slips, AReaderThatLeavesKeepsEveryBlockThatWasPrinted)
{
    std::string long_ = recording;
    for (int i = 0; i < 4; ++i)
        long_[40 + i] = static_cast<char>(0x7ffff000u >> (8 * i) & 0xff);
    writeFile(rec, long_);
    std::vector<std::string> command = {"-c", "\"$@\" | head -n 5 > \"$0\"; exit ${PIPESTATUS[0]}", dir.path("head")};
    for (const std::string& word : programCommand({rec, out}))
        command.push_back(word);
    const RunResult r = runProgram("bash", command);
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(readFile(dir.path("head"))).size(), 5u);
    // The pipe took more lines than head read: at least five blocks, whole.
    const std::string output = readFile(out);
    EXPECT_GE(output.size(), 44u + 1024 * 5);
    EXPECT_EQ((output.size() - 44) % 1024, 0u);
    writeFile(rec, recording);
    std::string whole;
    gatedWhole(whole);
    const std::size_t common = std::min(output.size(), whole.size());
    EXPECT_TRUE(output.compare(44, common - 44, whole, 44, common - 44) == 0);
}

TEST_F(Slips, OneWriterPerOutput)
{
    std::string whole;
    const RunResult expected = gatedWhole(whole);
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string peaks = dir.path("peaks.txt");
    RunResult second;
    {
        // The first run holds the output while its producer stalls.
        const FifoWriter stalled(fifo, recording.substr(0, 44 + 1024 * 3), true);
        const RunResult first = specgate({fifo, out}, {.stdoutPath = peaks, .whileRunning = [&](pid_t pid) {
                                                           if (waitForLines(peaks, 3, pid))
                                                               second = specgate({rec, out});
                                                           kill(pid, SIGTERM);
                                                       }});
        EXPECT_EQ(first.status, 128 + SIGTERM);
    }
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "Output is being written by another run: " + out + "\n");
    EXPECT_EQ(second.out, "");
    EXPECT_TRUE(readFile(out) == whole.substr(0, 44 + 1024 * 3));

    // Many runs may share a device, and a lock that is gone leaves no trace.
    EXPECT_EQ(specgate({rec, out}).status, 0);
    EXPECT_TRUE(readFile(out) == whole);
}

// `specgate mid.wav final.wav` while another run still writes mid.wav: read
// now, it would be mostly zeros. Refused, and nothing is created.
TEST_F(Slips, AnInputThatAnotherRunWritesIsRefused)
{
    std::string whole;
    gatedWhole(whole);
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string mid = dir.path("mid.wav");
    const std::string final_ = dir.path("final.wav");
    const std::string peaks = dir.path("peaks.txt");
    RunResult second;
    {
        // The first run writes mid.wav while its producer stalls.
        const FifoWriter stalled(fifo, recording.substr(0, 44 + 1024 * 3), true);
        const RunResult first = specgate({fifo, mid}, {.stdoutPath = peaks, .whileRunning = [&](pid_t pid) {
                                                           if (waitForLines(peaks, 3, pid))
                                                               second = specgate({mid, final_});
                                                           kill(pid, SIGTERM);
                                                       }});
        EXPECT_EQ(first.status, 128 + SIGTERM);
    }
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "Input is being written by another run: " + mid + "\n");
    EXPECT_EQ(second.out, "");
    EXPECT_FALSE(std::filesystem::exists(final_));
    EXPECT_TRUE(readFile(mid) == whole.substr(0, 44 + 1024 * 3));

    // Once that run is over, the file is an input like any other; and runs
    // that only read one file share it.
    const RunResult later = specgate({mid, final_});
    EXPECT_EQ(later.status, 0);
    const int reader = open(rec.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(reader, LOCK_SH), 0);
    EXPECT_EQ(specgate({rec, out}).status, 0);
    EXPECT_TRUE(readFile(out) == whole);
    close(reader);
}

TEST_F(Slips, HelpAndVersionWithStandardOutputClosed)
{
    for (const std::string flag : {"--version", "--help", "-h"}) {
        const RunResult r = specgate({flag}, {.closed = {1}});
        EXPECT_EQ(r.status, 1) << flag;
        EXPECT_EQ(r.err, "Write error: standard output\n") << flag;
    }
}

// With too little memory even for an exception, the C++ runtime would abort.
// Where the program starts at all, it ends with the message.
TEST_F(Slips, OutOfMemoryEvenForAnException)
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
