// The runs that the program refuses, each with its message and every file
// left as it was: a file that cannot be opened (a mistyped command among
// them), an output that is the input under another name, an output or an
// input that is standard output, and a file that another run writes.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class Refusals : public ProgramOnARecording {
protected:
    // Every name in the test's folder and below it, with a file's bytes.
    std::map<std::string, std::string> folder() const
    {
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path("")))
            found[entry.path().string()] = entry.is_directory() ? "(a folder)" : readFile(entry.path().string());
        return found;
    }
};

// A name that cannot be opened, as an input or as an output, and the words
// of a mistyped command taken for names. Each run is made twice, the second
// time with an earlier result in out.wav: nothing is created, emptied or
// changed either time.
TEST_F(Refusals, FilesThatCannotBeOpened)
{
    writeFile(in, wavFile(noise(300, 100)));
    writeFile(dir.path("short.wav"), readFile(in).substr(0, 30));
    writeFile(dir.path("riff.wav"), "RIFF");
    std::filesystem::create_directory(dir.path("folder"));
    const std::string noDir = dir.path("no/such/dir/out.wav");
    const std::string longName = dir.path(std::string(300, 'x') + ".wav");
    const std::string clean = dir.path("clean.wav");
    const std::string cleaned = dir.path("rec.clean.wav");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        // An output that cannot be made is named.
        {{in, noDir}, "File open error: " + noDir + "\n"},
        {{in, dir.path("folder")}, "File open error: " + dir.path("folder") + "\n"},
        {{in, longName}, "File open error: " + longName + "\n"},
        // A failing input leaves the output as it was: not created, or an
        // existing file untouched.
        {{dir.path("missing.wav"), out}, "File open error: " + dir.path("missing.wav") + "\n"},
        {{dir.path("folder"), out}, "File open error: " + dir.path("folder") + "\n"},
        {{dir.path("short.wav"), out}, "Input is shorter than a WAV header: " + dir.path("short.wav") + "\n"},
        {{longName, out}, "File open error: " + longName + "\n"},
        // Mistyped commands, the recording where the output belongs.
        {{clean, rec}, "File open error: " + clean + "\n"},  // names swapped, the output not made yet
        {{"2", rec, cleaned}, "File open error: 2\n"},       // redparam first
        {{"-v", rec, cleaned}, "File open error: -v\n"},
        {{"--help", rec}, "File open error: --help\n"},
        {{dir.path(""), rec}, "File open error: " + dir.path("") + "\n"},
        {{dir.path("riff.wav"), rec}, "Input is shorter than a WAV header: " + dir.path("riff.wav") + "\n"},
    };
    for (const auto& c : cases) {
        for (const bool earlierResult : {false, true}) {
            SCOPED_TRACE(c.err + (earlierResult ? " (an earlier result in out.wav)" : ""));
            std::filesystem::remove(out);
            if (earlierResult)
                writeFile(out, "an earlier result");
            const auto before = folder();
            const RunResult r = specgate(c.args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(folder() == before);
        }
    }
}

TEST_F(Refusals, ReadOnlyOutputFile)
{
    // Root may write to a read-only file, so as root (as CI runs) the
    // program runs as the unprivileged user nobody.
    RunOptions options;
    if (geteuid() == 0) {
        options.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        std::filesystem::permissions(dir.path(""), std::filesystem::perms::others_read |
                                                       std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
    }
    writeFile(in, wavFile(noise(10, 10)));
    writeFile(out, "keep");
    std::filesystem::permissions(out, std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
    const RunResult r = specgate({in, out}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "File open error: " + out + "\n");
    EXPECT_EQ(readFile(out), "keep");
}

// In a sticky folder that anyone may write (/tmp), another user's link
// out.wav -> a file of the run's user: the kernel would not follow it for an
// open (fs.protected_symlinks), and the run does not either: refused, the
// file untouched. A link of the run's user's own there is followed, and
// stays a link.
TEST_F(Refusals, AnotherUsersLinkInAStickyFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a link of another user's needs root to make";
    const std::string shared = dir.path("shared");
    std::filesystem::create_directory(shared);
    ASSERT_EQ(chmod(dir.path("").c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string precious = dir.path("precious.wav");
    writeFile(precious, "the victim's own");
    const std::string planted = shared + "/out.wav";
    std::filesystem::create_symlink(precious, planted);
    ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
    const auto before = folder();
    const RunResult r = specgate({rec, planted}, {.stderrTo = RunOptions::Stream::terminal});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "File open error: " + planted + "\r\nspecgate: warning: the output '" + planted +
                         "' could not be opened: Permission denied\r\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(folder() == before);

    ASSERT_EQ(lchown(planted.c_str(), 0, 0), 0);
    EXPECT_EQ(specgate({rec, planted}).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
    EXPECT_NE(readFile(precious), "the victim's own");
}

// In a sticky folder that anyone may write, another user made
// out.wav.specgate-unfinished, readable by no one else, and holds it
// locked, and took the name a run would turn to next as well, the one with
// the run's process ID (1, as the run is started in a PID namespace of its
// own): the run is not held up by them, and leaves them alone.
TEST_F(Refusals, AnotherUsersNewFileInAStickyFolderHoldsNothingUp)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another user's needs root to make";
    std::string whole;
    gatedWhole(whole);
    const std::string shared = dir.path("shared");
    std::filesystem::create_directory(shared);
    ASSERT_EQ(chmod(dir.path("").c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string output = shared + "/out.wav";
    const std::string squatted = output + unfinishedSuffix;
    writeFile(squatted, "another user's");
    ASSERT_EQ(chown(squatted.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(squatted.c_str(), 0600), 0);
    const std::string guessed = squatted + ".1";
    writeFile(guessed, "another user's guess");
    ASSERT_EQ(chown(guessed.c_str(), 65534, 65534), 0);
    const int held = open(squatted.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier result" : "a new output");
        if (earlier)
            writeFile(output, "an earlier result");
        const RunResult r = specgate({rec, output}, {.prefix = {"unshare", "--pid", "--fork", "--kill-child"}});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readFile(output) == whole);
        EXPECT_EQ(readFile(squatted), "another user's");
        EXPECT_EQ(readFile(guessed), "another user's guess");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 3) << "a new file left behind";
    }
    close(held);
}

TEST_F(Refusals, RefusesToWriteOverItsInput)
{
    const std::string input = wavFile(noise(300, 100));
    writeFile(in, input);
    std::filesystem::create_hard_link(in, dir.path("hard.wav"));
    std::filesystem::create_symlink(in, dir.path("soft.wav"));
    std::filesystem::create_directory(dir.path("sub"));

    for (const std::string& name : {in, dir.path("hard.wav"), dir.path("soft.wav"), dir.path("sub/../in.wav")}) {
        const RunResult r = specgate({in, name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Input and output are the same file: " + name + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readFile(in), input);
    }
}

// /dev/fd/3 names no file before the input is open, and the input itself
// once it is: the check is made on the open files.
TEST_F(Refusals, AnOutputThatIsTheOpenInputIsRefused)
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

TEST_F(Refusals, OutputThatIsStandardOutputIsRefused)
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

TEST_F(Refusals, StandardOutputThatIsTheInputIsRefused)
{
    const RunResult r = specgate({rec, out}, {.stdoutPath = rec, .emptyStdoutFile = false});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Input and standard output are the same file: " + rec + "\n");
    EXPECT_EQ(readFile(rec), recording);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A second run on an output that a first run is writing is refused, and
// the output is what it was before both: the first, ended by a signal,
// leaves it as it was too.
TEST_F(Refusals, OneWriterPerOutput)
{
    std::string whole;
    const RunResult expected = gatedWhole(whole);
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string peaks = dir.path("peaks.txt");
    writeFile(out, "an earlier result");
    RunResult second;
    {
        // The first run holds the output while its producer stalls.
        const FifoWriter stalled(fifo, recording.substr(0, 44 + 1024 * 3), true);
        const RunResult first = specgate({fifo, out}, {.stdoutPath = peaks, .whileRunning = [&](pid_t pid) {
                                                           if (waitForLines(peaks, 3, pid))
                                                               second = specgate({rec, out});
                                                           kill(pid, SIGTERM);
                                                       }});
        EXPECT_EQ(first.signal, SIGTERM);
    }
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "Output is being written by another run: " + out + "\n");
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(readFile(out), "an earlier result");

    // A lock that is gone leaves no trace.
    EXPECT_EQ(specgate({rec, out}).status, 0);
    EXPECT_TRUE(readFile(out) == whole);
    EXPECT_FALSE(std::filesystem::exists(out + unfinishedSuffix));
}

// A lock that another program holds (flock -x out.wav specgate ...) refuses
// the run as another run's does, with the same message for scripts; on a
// terminal a warning says that it is another program's. Another run's lock
// gets no such warning.
TEST_F(Refusals, AnotherProgramsLockIsToldApartFromARuns)
{
    writeFile(out, "an earlier result");
    const RunOptions atATerminal{.stderrTo = RunOptions::Stream::terminal};
    for (const bool input : {false, true}) {
        const std::string& held = input ? rec : out;
        SCOPED_TRACE(held);
        const int other = open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(other, LOCK_EX), 0);
        const RunResult r = specgate({rec, out}, atATerminal);
        close(other);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("specgate: warning: the ") + (input ? "input '" : "output '") + held +
                             "' is locked by another program (such as flock), not by a run of specgate\r\n" +
                             (input ? "Input" : "Output") + " is being written by another run: " + held + "\r\n");
        EXPECT_EQ(readFile(out), "an earlier result");
        EXPECT_FALSE(std::filesystem::exists(out + unfinishedSuffix)) << "made, and left behind";
    }

    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string peaks = dir.path("peaks.txt");
    RunResult second;
    {
        const FifoWriter stalled(fifo, recording.substr(0, 44 + 1024 * 3), true);
        specgate({fifo, out}, {.stdoutPath = peaks, .whileRunning = [&](pid_t pid) {
                                   if (waitForLines(peaks, 3, pid))
                                       second = specgate({rec, out}, atATerminal);
                                   kill(pid, SIGTERM);
                               }});
    }
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "Output is being written by another run: " + out + "\r\n");
}

// Six runs start at once onto one output, each from a producer that stalls
// after a block, with locks made slow (as on a busy network file system, or
// under strace): however the moments between making the new file and
// locking it fall, one run holds the output and the others are refused.
TEST_F(Refusals, OneOfManyRunsAtOnceHoldsTheOutput)
{
    if (underWrapper())
        GTEST_SKIP() << "the slow lock is preloaded into the program, which a wrapper such as valgrind runs";
    constexpr int runs = 6;
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        std::filesystem::remove(out);
        std::atomic<int> started{0};
        std::vector<RunResult> results(runs);
        std::vector<std::thread> threads;
        for (int i = 0; i < runs; ++i) {
            threads.emplace_back([&, i] {
                const std::string fifo = dir.path("in" + std::to_string(i) + ".fifo");
                const std::string peaks = dir.path("peaks" + std::to_string(i) + ".txt");
                std::filesystem::remove(fifo);
                mkfifo(fifo.c_str(), 0600);
                std::optional<FifoWriter> producer(std::in_place, fifo, recording.substr(0, 44 + 1024), true);
                results[i] = specgate({fifo, out}, {.stdoutPath = peaks,
                                                    .environment = {"LD_PRELOAD=" SLOW_LOCK_LIBRARY,
                                                                    "SLOW_LOCK_MICROSECONDS=20000",
                                                                    "ASAN_OPTIONS=verify_asan_link_order=0"},
                                                    .whileRunning = [&](pid_t pid) {
                                                        // Claimed (its first line) or refused (ended).
                                                        waitForLinesOrEnd(peaks, 1, pid, 20);
                                                        ++started;
                                                        while (started < runs)
                                                            std::this_thread::yield();
                                                        producer.reset();
                                                    }});
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        int whole = 0;
        for (const RunResult& r : results) {
            if (r.status == 0)
                ++whole;
            else
                EXPECT_EQ(r.err, "Output is being written by another run: " + out + "\n");
        }
        EXPECT_EQ(whole, 1);
    }
}

// `specgate mid.wav final.wav` while another run still writes mid.wav. Where
// mid.wav is to be copied into (it has a second hard link), it could change
// while it is read: refused, and nothing is created. Where it is to be
// renamed over, the second run reads it whole, as it was before the first.
// Either way, the first run stopped, mid.wav is as it was.
TEST_F(Refusals, AnInputThatAnotherRunWritesIsRefusedOrReadAsItWas)
{
    std::string whole;
    gatedWhole(whole);
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string mid = dir.path("mid.wav");
    const std::string final_ = dir.path("final.wav");
    const std::string peaks = dir.path("peaks.txt");
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "mid.wav with a second link" : "mid.wav alone");
        std::filesystem::remove(mid);
        std::filesystem::remove(dir.path("mid-link.wav"));
        std::filesystem::remove(final_);
        std::filesystem::copy_file(rec, mid);  // an earlier mid.wav, to be rewritten
        if (linked)
            std::filesystem::create_hard_link(mid, dir.path("mid-link.wav"));
        RunResult second;
        {
            // The first run writes mid.wav while its producer stalls.
            const FifoWriter stalled(fifo, recording.substr(0, 44 + 1024 * 3), true);
            const RunResult first = specgate({fifo, mid}, {.stdoutPath = peaks, .whileRunning = [&](pid_t pid) {
                                                               if (waitForLines(peaks, 3, pid))
                                                                   second = specgate({mid, final_});
                                                               kill(pid, SIGTERM);
                                                           }});
            EXPECT_EQ(first.signal, SIGTERM);
        }
        if (linked) {
            EXPECT_EQ(second.status, 1);
            EXPECT_EQ(second.err, "Input is being written by another run: " + mid + "\n");
            EXPECT_EQ(second.out, "");
            EXPECT_FALSE(std::filesystem::exists(final_));
        } else {
            EXPECT_EQ(second.status, 0) << second.err;
            EXPECT_TRUE(readFile(final_) == whole);
        }
        EXPECT_TRUE(readFile(mid) == recording);
    }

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

}  // namespace
