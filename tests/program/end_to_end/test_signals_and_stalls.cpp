// Runs that end part way, by a signal, while a pipe stalls, or because the
// reader of the peak lines leaves: the run ends at once, by that signal; a
// regular output is as it was, and a pipe's reader gets the header and
// whole blocks, never fewer than peak lines were printed.

#include "folder_state.h"
#include "program_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class SignalsAndStalls : public ProgramOnARecording {};

// Every signal whose default ends the process and that can be caught, the
// real-time ones at both ends of their range. Sent by kill, the signals of a
// fault (SIGTRAP, SIGBUS, SIGILL, SIGFPE, SIGSEGV,
// SIGSYS) are taken by valgrind or qemu-user for their own: those only
// reach a program that runs as itself.
std::vector<int> endingSignals()
{
    std::vector<int> signals = {SIGINT,    SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2,
                                SIGALRM,   SIGXCPU, SIGVTALRM, SIGPROF, SIGPIPE, SIGIO, SIGABRT};
    if (!underWrapper() && emulator == nullptr)
        signals.insert(signals.end(), {SIGSYS, SIGTRAP, SIGBUS, SIGSEGV, SIGILL, SIGFPE});
#ifdef SIGSTKFLT
    // valgrind ends a program that SIGSTKFLT ends with exit status 144 instead.
    if (!underWrapper())
        signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
    signals.insert(signals.end(), {SIGRTMIN, SIGRTMIN + 1});
    // valgrind and qemu-user keep the highest real-time signals for their own.
    if (emulator == nullptr && !underWrapper())
        signals.insert(signals.end(), {SIGRTMAX - 1, SIGRTMAX});
    return signals;
}

// A producer that stalls after a few blocks, and a signal: the run ends at
// once, by that signal. A regular output is as it was, with no new file
// left beside it; an output FIFO's reader gets every block whose line was
// printed.
TEST_F(SignalsAndStalls, SignalsLeaveTheOutputAsItWasOrEveryBlockThatWasPrinted)
{
    std::string whole;
    const RunResult expected = gatedWhole(whole);
    const int blocks = 5;
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string outFifo = dir.path("out.fifo");
    ASSERT_EQ(mkfifo(outFifo.c_str(), 0600), 0);
    const std::string peaks = dir.path("peaks.txt");
    // Signals whose default dumps core would leave a core file where the run
    // ends by them.
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);
    writeFile(out, "an earlier result");
    chmod(out.c_str(), 0640);
    for (const int signal : endingSignals()) {
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (stream ? ", output a FIFO" : ", output a regular file"));
            // Under an emulator the program may start after whileRunning
            // does: no line of the run before may be taken for one of this run.
            std::filesystem::remove(peaks);
            const auto before = folderState(dir.path(""));
            const FifoWriter stalled(fifo, recording.substr(0, 44 + 1024 * blocks), true);
            std::optional<FifoReader> reader;
            if (stream)
                reader.emplace(outFifo);
            bool printed = false;
            const RunResult r =
                specgate({fifo, stream ? outFifo : out}, {.stdoutPath = peaks, .whileRunning = [&](pid_t pid) {
                                                              printed = waitForLines(peaks, blocks, pid);
                                                              kill(pid, signal);
                                                          }});
            ASSERT_TRUE(printed);
            // A signal that is lost leaves the run waiting until its deadline:
            // the first such one ends the test, not each of them in turn.
            ASSERT_EQ(r.signal, signal);
            // qemu-user says so when a signal whose default dumps core ends
            // the program it runs; the program itself says nothing.
            const std::string emulatorSays = "qemu: uncaught target signal";
            if (emulator == nullptr || r.err.compare(0, emulatorSays.size(), emulatorSays) != 0) {
                EXPECT_EQ(r.err, "");
            }
            EXPECT_EQ(readFile(peaks), expected.out.substr(0, readFile(peaks).size()));
            EXPECT_EQ(lines(readFile(peaks)).size(), static_cast<std::size_t>(blocks));
            if (stream) {
                EXPECT_TRUE(reader->text() == whole.substr(0, 44 + 1024 * blocks));
            } else {
                // The FIFOs' times change as they are written through.
                auto after = folderState(dir.path(""));
                auto expectedState = before;
                for (const std::string& changed : {peaks, fifo, outFifo}) {
                    after.erase(changed);
                    expectedState.erase(changed);
                }
                EXPECT_TRUE(after == expectedState);
            }
        }
    }
}

// Until the pipe that fd reads has no room for another of the program's
// blocks, so that its writer waits; false (a failure that says what the
// pipe holds) when the writer ends first, or a minute passes.
bool waitUntilFull(int fd, pid_t writer)
{
    const int room = fcntl(fd, F_GETPIPE_SZ);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        int held = 0;
        ioctl(fd, FIONREAD, &held);
        if (held + 1024 > room)
            return true;
        siginfo_t info{};
        const bool ended = waitid(P_PID, static_cast<id_t>(writer), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                           info.si_pid == writer;
        if (ended || std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "the output pipe holds " << held << " of " << room << " bytes: the run "
                          << (ended ? "ended" : "went on for a minute") << " without filling it";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// An output FIFO whose reader opens it and then stalls: the pipe fills and
// the write waits. A signal ends that wait within a moment, by that signal,
// and what the reader finally gets is the header and whole blocks, never
// fewer than peak lines were printed.
TEST_F(SignalsAndStalls, ASignalEndsAWriteToAStalledOutput)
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
        // What the pipe holds, seen through a reading end that takes nothing.
        const int watching = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(watching, 0);
        std::chrono::steady_clock::time_point sent;
        bool full = false;
        const RunResult r = specgate({rec, fifo}, {.stdoutPath = peaks, .whileRunning = [&](pid_t pid) {
                                                       full = waitUntilFull(watching, pid);
                                                       sent = std::chrono::steady_clock::now();
                                                       kill(pid, signal);
                                                   },
                                                   .timeoutSeconds = 60});
        const auto took = std::chrono::steady_clock::now() - sent;
        close(watching);
        const std::string received = stalled.text();
        ASSERT_TRUE(full) << "signal " << signal;
        EXPECT_EQ(r.signal, signal);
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
TEST_F(SignalsAndStalls, ASignalJustBeforeAWaitEndsIt)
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
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(lines(r.out).size(), static_cast<std::size_t>(blocks));
    EXPECT_FALSE(std::filesystem::exists(out));  // as it was
    EXPECT_FALSE(std::filesystem::exists(out + unfinishedSuffix));

    // The output: a reader that stalls, once the pipe is full.
    FifoReader stalled(fifo, 2, true);
    r = specgate({rec, fifo}, {.environment = {late, "LATE_SIGNAL_WRITE_AFTER=0", lenient}, .timeoutSeconds = 20});
    const std::string received = stalled.text();
    EXPECT_EQ(r.signal, SIGTERM);
    ASSERT_GE(received.size(), 44u + 1024);
    EXPECT_EQ((received.size() - 44) % 1024, 0u);
    EXPECT_GE((received.size() - 44) / 1024, lines(r.out).size());
    EXPECT_LT(lines(r.out).size(), 400u);
    EXPECT_TRUE(received == whole.substr(0, received.size()));

    // The peak lines: standard output a pipe of one page whose reader reads
    // nothing, full after a few hundred of the recording's 2000 lines. Its
    // own opening does not block, so the signal before the write that finds
    // no room ends the wait; the output is as it was.
    writeFile(rec, wavFile(noise(512 * 2000, 5000)));
    const std::string linesFifo = dir.path("lines.fifo");
    ASSERT_EQ(mkfifo(linesFifo.c_str(), 0600), 0);
    const int reader = open(linesFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    std::filesystem::remove(out);
    r = specgate({rec, out}, {.stdoutPath = linesFifo,
                              .environment = {late, "LATE_SIGNAL_WRITE_AFTER=0", "LATE_SIGNAL_PIPE_ROOM=1", lenient},
                              .timeoutSeconds = 20});
    int unread = 0;
    ioctl(reader, FIONREAD, &unread);
    close(reader);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_GT(unread, 4096 - 16);  // the pipe was full: less room than a line
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(out + unfinishedSuffix));
}

// A signal that was ignored when the run started, as nohup leaves SIGHUP,
// stays ignored: sent while the run waits on its input, it ends nothing,
// and the run goes on to the input's end.
TEST_F(SignalsAndStalls, ASignalIgnoredAtTheStartStaysIgnored)
{
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string peaks = dir.path("peaks.txt");
    std::optional<FifoWriter> stalled(std::in_place, fifo, recording.substr(0, 44 + 1024 * 3), true);
    bool printed = false;
    const RunResult r = specgate({fifo, out}, {.stdoutPath = peaks,
                                               .prefix = {"nohup"},
                                               .whileRunning = [&](pid_t pid) {
                                                   printed = waitForLines(peaks, 3, pid);
                                                   kill(pid, SIGHUP);
                                                   stalled.reset();  // the input's end
                                               }});
    ASSERT_TRUE(printed);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(readFile(peaks)).size(), 12u);  // the rest of the declared samples zeros
    EXPECT_EQ(readFile(out).size(), recording.size());
}

// The commit is the end of the run. A signal that comes while the new file
// is synced, before the commit, stops the run by that signal with the
// output as it was; one that comes once the commit has begun (in the
// rename, or in the sync of an output copied into) waits until the commit
// is done: the run exits 0 with the whole result.
TEST_F(SignalsAndStalls, TheCommitIsTheEnd)
{
    if (underWrapper())
        GTEST_SKIP() << "the signal is sent from inside the program, preloaded, which a wrapper such as valgrind runs";
    std::string whole;
    gatedWhole(whole);
    const std::string link = dir.path("link.wav");
    const struct {
        const char* call;
        bool linked;  // copied into, not renamed over
        bool committed;
    } cases[] = {
        {"fdatasync", false, false},
        {"rename", false, true},
        {"fdatasync", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("a signal in ") + c.call + (c.linked ? ", an output with a second link" : ""));
        std::filesystem::remove(link);
        writeFile(out, "an earlier result");
        if (c.linked)
            std::filesystem::create_hard_link(out, link);
        const RunResult r = specgate({rec, out}, {.environment = {"LD_PRELOAD=" COMMIT_SIGNAL_LIBRARY,
                                                                  std::string("COMMIT_SIGNAL_IN=") + c.call,
                                                                  "ASAN_OPTIONS=verify_asan_link_order=0"}});
        EXPECT_EQ(r.status, c.committed ? 0 : -1) << r.err;
        EXPECT_EQ(r.signal, c.committed ? 0 : SIGTERM);
        EXPECT_TRUE(readFile(out) == (c.committed ? whole : "an earlier result"));
        if (c.linked) {
            EXPECT_TRUE(readFile(link) == readFile(out));
        }
        for (const auto& [name, state] : folderState(dir.path("")))
            EXPECT_EQ(name.find(unfinishedSuffix), std::string::npos) << name;
    }
}

// `specgate noisy.wav clean.wav | head -n 5`: the header declares far more
// than the file holds, so that the run is still going when head leaves. The
// output is as it was; through a FIFO its reader has every block whose line
// was printed.
TEST_F(SignalsAndStalls, AReaderThatLeavesEndsTheRun)
{
    std::string long_ = recording;
    for (int i = 0; i < 4; ++i)
        long_[40 + i] = static_cast<char>(0x7ffff000u >> (8 * i) & 0xff);
    writeFile(rec, long_);
    writeFile(out, "an earlier result");
    const std::string outFifo = dir.path("out.fifo");
    ASSERT_EQ(mkfifo(outFifo.c_str(), 0600), 0);
    writeFile(rec, recording);
    std::string whole;
    gatedWhole(whole);
    writeFile(rec, long_);
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "output a FIFO" : "output a regular file");
        std::optional<FifoReader> reader;
        if (stream)
            reader.emplace(outFifo);
        // The shell becomes the program, its standard output the pipe to
        // head: the run's own end is seen, not a shell's 128 + n for it.
        std::vector<std::string> command = {"-c", "exec \"$@\" > >(head -n 5 > \"$0\")", dir.path("head")};
        for (const std::string& word : programCommand({rec, stream ? outFifo : out}))
            command.push_back(word);
        const RunResult r = runProgram("bash", command);
        EXPECT_EQ(r.signal, SIGPIPE);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(lines(readFile(dir.path("head"))).size(), 5u);
        if (!stream) {
            EXPECT_EQ(readFile(out), "an earlier result");
            EXPECT_FALSE(std::filesystem::exists(out + unfinishedSuffix));
            continue;
        }
        // The pipe took more lines than head read: at least five blocks, whole.
        const std::string output = reader->text();
        EXPECT_GE(output.size(), 44u + 1024 * 5);
        EXPECT_EQ((output.size() - 44) % 1024, 0u);
        const std::size_t common = std::min(output.size(), whole.size());
        EXPECT_TRUE(output.compare(44, common - 44, whole, 44, common - 44) == 0);
    }
}

}  // namespace
