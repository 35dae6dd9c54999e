// What a mistyped command, a closed or redirected standard stream and a
// failing disk do: no file is lost or emptied, no failure passes for success.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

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
TEST_F(Safety, OneFileUnderTwoInodeNumbersIsRefused)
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
