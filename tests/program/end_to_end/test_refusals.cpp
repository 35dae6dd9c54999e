// The runs that the program refuses, each with its message and every file
// left as it was: a file that cannot be opened (a mistyped command among
// them), an output that is the input under another name, an output or an
// input that is standard output, and a file that another run writes.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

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
        {{"-v", rec, out}, "File open error: -v\n"},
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

// tests/fuse/passthrough.py mounted over a folder, as sshfs would mount it:
// every name has an inode number of its own. Unmounted when destroyed.
class PassthroughMount {
public:
    PassthroughMount(const std::string& root, const std::string& mountPoint, const std::string& log)
        : mountPoint(mountPoint)
    {
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            whyNot = "no /dev/fuse to mount a FUSE file system with";
            return;
        }
        // Debian's python3-fusepy is for Debian's own python3.
        for (const std::string candidate : {"python3", "/usr/bin/python3"}) {
            if (runProgram(candidate, {"-c", "import importlib.util as u, sys; "
                                             "sys.exit(not (u.find_spec('fusepy') or u.find_spec('fuse')))"})
                    .status == 0) {
                python = candidate;
                break;
            }
        }
        if (python.empty()) {
            whyNot = "no python3 with fusepy (Debian: python3-fusepy) to mount a FUSE file system with";
            return;
        }
        struct stat folder {};
        stat(mountPoint.c_str(), &folder);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string script = SPECGATE_SOURCE_DIR "/tests/fuse/passthrough.py";
        std::vector<std::string> words = {python, script, root, mountPoint};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&server, python.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            server = 0;
            whyNot = "cannot start " + python;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            struct stat now {};
            if (stat(mountPoint.c_str(), &now) == 0 && now.st_dev != folder.st_dev) {
                mounted = true;
                return;
            }
            if (waitpid(server, nullptr, WNOHANG) == server || std::chrono::steady_clock::now() > deadline) {
                whyNot = "mounting a FUSE file system failed: " + readFile(log);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    ~PassthroughMount()
    {
        if (mounted) {
            for (const std::string command : {"fusermount3", "fusermount", "umount"}) {
                if (runProgram(command, {command == "umount" ? "-l" : "-u", mountPoint}).status == 0)
                    break;
            }
        }
        if (server > 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (waitpid(server, nullptr, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(server, SIGKILL);
                    waitpid(server, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    PassthroughMount(const PassthroughMount&) = delete;
    PassthroughMount& operator=(const PassthroughMount&) = delete;

    std::string whyNot;  // empty once mounted

private:
    std::string mountPoint;
    std::string python;
    pid_t server = 0;
    bool mounted = false;
};

// On sshfs (without -o use_ino) a hard link has another inode number than its
// original, and so has REC.wav beside rec.wav on a case-insensitive share:
// one file, told apart by its size, modification time and content. A file
// that differs, if only in one byte, is still overwritten as asked.
TEST_F(Refusals, OneFileUnderTwoInodeNumbersIsRefused)
{
    const std::string root = dir.path("root");
    const std::string mnt = dir.path("mnt");
    std::filesystem::create_directory(root);
    std::filesystem::create_directory(mnt);
    const std::string backed = root + "/rec.wav";
    writeFile(backed, recording);
    std::filesystem::create_hard_link(backed, root + "/hardlink.wav");
    ASSERT_EQ(specgate({rec, out}).status, 0);
    const std::string gated = readFile(out);

    const PassthroughMount mount(root, mnt, dir.path("fuse.log"));
    if (!mount.whyNot.empty())
        GTEST_SKIP() << mount.whyNot;
    struct stat original {};
    struct stat link {};
    ASSERT_EQ(stat((mnt + "/rec.wav").c_str(), &original), 0);
    ASSERT_EQ(stat((mnt + "/hardlink.wav").c_str(), &link), 0);
    ASSERT_NE(original.st_ino, link.st_ino) << "the file system should give each name its own inode number";

    for (const std::string name : {"hardlink.wav", "REC.wav"}) {
        const RunResult r = specgate({mnt + "/rec.wav", mnt + "/" + name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, "Input and output are the same file: " + mnt + "/" + name + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(readFile(backed) == recording) << name;
    }

    // Another file of the same size and modification time, whose last byte
    // differs; and the same bytes with another modification time.
    std::string changed = recording;
    changed.back() ^= 1;
    const struct {
        std::string name;
        std::string bytes;
        bool sameTime;
    } others[] = {{"changed.wav", changed, true}, {"copy.wav", recording, false}};
    for (const auto& other : others) {
        const std::string path = root + "/" + other.name;
        writeFile(path, other.bytes);
        const timespec times[2] = {original.st_atim, other.sameTime ? original.st_mtim : timespec{1, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        const RunResult r = specgate({mnt + "/rec.wav", mnt + "/" + other.name});
        EXPECT_EQ(r.status, 0) << other.name << ": " << r.err;
        EXPECT_TRUE(readFile(path) == gated) << other.name;
    }
    EXPECT_TRUE(readFile(backed) == recording);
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

TEST_F(Refusals, OneWriterPerOutput)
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
TEST_F(Refusals, AnInputThatAnotherRunWritesIsRefused)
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

}  // namespace
