// The runs that the program refuses, each with its message and every file
// left as it was: a file that cannot be opened (a mistyped command among
// them), an output that is the input under another name, an output or an
// input that is standard output, and a file that another run writes.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// `specgate mid.wav final.wav` while another run still writes mid.wav. Where
// mid.wav is written where it is (it has a second hard link), read now it
// would be mostly zeros: refused, and nothing is created. Where it is
// replaced, the second run reads it whole, as it was before the first.
TEST_F(Refusals, AnInputThatAnotherRunWritesIsRefusedOrReadAsItWas)
{
    std::string whole;
    gatedWhole(whole);
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string mid = dir.path("mid.wav");
    const std::string final_ = dir.path("final.wav");
    const std::string peaks = dir.path("peaks.txt");
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "mid.wav written where it is" : "mid.wav replaced");
        std::filesystem::remove(mid);
        std::filesystem::remove(dir.path("mid-link.wav"));
        std::filesystem::remove(final_);
        std::filesystem::copy_file(rec, mid);  // an earlier mid.wav, to be rewritten
        if (inPlace)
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
        if (inPlace) {
            EXPECT_EQ(second.status, 1);
            EXPECT_EQ(second.err, "Input is being written by another run: " + mid + "\n");
            EXPECT_EQ(second.out, "");
            EXPECT_FALSE(std::filesystem::exists(final_));
            EXPECT_TRUE(readFile(mid) == whole.substr(0, 44 + 1024 * 3));
        } else {
            EXPECT_EQ(second.status, 0) << second.err;
            EXPECT_TRUE(readFile(final_) == whole);
            EXPECT_TRUE(readFile(mid) == recording);
        }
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
