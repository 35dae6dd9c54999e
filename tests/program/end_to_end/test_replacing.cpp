// A regular output is replaced: the run writes a new file beside it and
// renames it onto the output's name only when the whole run has succeeded,
// so that the name holds its old bytes, mode and time, or nothing, until
// then; the input is read whole even where it is the output under another
// name. Where replacing would change what the user has, the output is
// written where it is.

#include "folder_state.h"
#include "passthrough_mount.h"
#include "program_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

class Replacing : public ProgramOnARecording {
protected:
    std::string gated()
    {
        std::string whole;
        gatedWhole(whole);
        return whole;
    }

    static mode_t mode(const std::string& path)
    {
        struct stat file {};
        stat(path.c_str(), &file);
        return file.st_mode & 07777;
    }
};

// The new file takes the old one's permission bits, or the umask's for an
// output that did not exist; a symbolic link stays a link, and the file it
// leads to is replaced.
TEST_F(Replacing, TheNewFileHasTheOldOnesModeOrTheUmasks)
{
    const std::string whole = gated();
    writeFile(out, "an earlier result");
    ASSERT_EQ(chmod(out.c_str(), 0604), 0);
    const ino_t before = inodeOf(out);
    ASSERT_EQ(specgate({rec, out}).status, 0);
    EXPECT_TRUE(readFile(out) == whole);
    EXPECT_EQ(mode(out), 0604u);
    EXPECT_NE(inodeOf(out), before);

    const mode_t umaskBefore = umask(027);
    const std::string fresh = dir.path("fresh.wav");
    const RunResult r = specgate({rec, fresh});
    umask(umaskBefore);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(mode(fresh), 0640u);

    std::filesystem::create_directory(dir.path("sub"));
    writeFile(dir.path("sub/target.wav"), "an earlier result");
    std::filesystem::create_symlink("sub/target.wav", dir.path("link.wav"));
    std::filesystem::create_symlink("nowhere.wav", dir.path("dangling.wav"));
    // A link's relative target is found from the link's folder, never from
    // the run's: run from a folder that holds files of the targets' names,
    // those are left alone.
    const std::string elsewhere = dir.path("elsewhere");
    std::filesystem::create_directories(elsewhere + "/sub");
    for (const std::string& name : {"/sub/target.wav", "/nowhere.wav"})
        writeFile(elsewhere + name, "not the link's");
    const ino_t target = inodeOf(dir.path("sub/target.wav"));
    for (const std::string link : {"link.wav", "dangling.wav"}) {
        ASSERT_EQ(specgate({rec, dir.path(link)}, {.prefix = {"env", "-C", elsewhere}}).status, 0) << link;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path(link))) << link;
        EXPECT_TRUE(readFile(dir.path(link)) == whole) << link;
    }
    EXPECT_NE(inodeOf(dir.path("sub/target.wav")), target);  // replaced, not written where it is
    EXPECT_TRUE(readFile(dir.path("nowhere.wav")) == whole);
    for (const std::string& name : {"/sub/target.wav", "/nowhere.wav"})
        EXPECT_EQ(readFile(elsewhere + name), "not the link's") << name;
    for (const auto& [name, state] : folderState(dir.path("")))
        EXPECT_EQ(name.find(unfinishedSuffix), std::string::npos) << name;
}

// A file with a second hard link (replacing it would part the names), a
// file that the run's user does not own (replacing it would change its
// owner), a file in a folder that the run cannot write: written where they
// are, the same file as before, with the same links.
TEST_F(Replacing, WrittenWhereItIsWhereReplacingWouldChangeWhatTheUserHas)
{
    const std::string whole = gated();
    // As root (as CI runs), the cases of another owner and of a folder that
    // cannot be written need a second user: the program runs as nobody.
    const bool root = geteuid() == 0;
    const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    std::filesystem::permissions(dir.path(""), std::filesystem::perms::all, std::filesystem::perm_options::add);

    const std::string linked = dir.path("linked.wav");
    writeFile(linked, "an earlier result");
    std::filesystem::create_hard_link(linked, dir.path("second-name.wav"));
    ino_t before = inodeOf(linked);
    ASSERT_EQ(specgate({rec, linked}).status, 0);
    EXPECT_EQ(inodeOf(linked), before);
    EXPECT_TRUE(readFile(dir.path("second-name.wav")) == whole);

    if (!root)
        GTEST_SKIP() << "another owner and a folder closed to the run need a second user, which needs root";
    const std::string others = dir.path("others.wav");
    writeFile(others, "an earlier result");
    ASSERT_EQ(chmod(others.c_str(), 0666), 0);
    before = inodeOf(others);
    RunResult r = specgate({rec, others}, {.prefix = asNobody});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(inodeOf(others), before);
    EXPECT_TRUE(readFile(others) == whole);
    struct stat owned {};
    stat(others.c_str(), &owned);
    EXPECT_EQ(owned.st_uid, 0u);

    const std::string closed = dir.path("closed");
    std::filesystem::create_directory(closed);
    const std::string inside = closed + "/out.wav";
    writeFile(inside, "an earlier result");
    ASSERT_EQ(chown(inside.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(closed.c_str(), 0755), 0);
    before = inodeOf(inside);
    r = specgate({rec, inside}, {.prefix = asNobody});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(inodeOf(inside), before);
    EXPECT_TRUE(readFile(inside) == whole);
}

// `specgate back/rec.wav view/rec.wav`, where view/ is a FUSE view of back/
// that gives each name an inode number of its own and times to the second,
// as sshfs does: nothing tells the two names apart, and nothing is lost.
// The recording is read whole, and its name gets the whole result. So too
// for another spelling of its name on a share that ignores case, and for
// two runs at once writing two spellings of one name.
TEST_F(Replacing, OneFolderThroughTwoMounts)
{
    const std::string back = dir.path("back");
    const std::string view = dir.path("view");
    std::filesystem::create_directory(back);
    std::filesystem::create_directory(view);
    // More than the program reads at once (64 KiB), so that the input is
    // still being read when the output is written.
    recording = wavFile(noise(100'000, 5000));
    writeFile(rec, recording);
    const PassthroughMount mount(back, view, dir.path("fuse.log"), {"--whole-seconds"});
    if (!mount.whyNot.empty())
        GTEST_SKIP() << mount.whyNot;
    const struct {
        std::string in, out;
    } cases[] = {
        {back + "/rec.wav", view + "/rec.wav"},
        {view + "/rec.wav", back + "/rec.wav"},
        {view + "/rec.wav", view + "/REC.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in + " into " + c.out);
        // Redparam 0 clears nothing: the whole result is the recording.
        writeFile(back + "/rec.wav", recording);
        const RunResult r = specgate({c.in, c.out, "0"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readFile(back + "/rec.wav") == recording);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(back), {}), 1);
    }

    // Run A writes OUT.wav from a producer that stalls; run B writes out.wav
    // meanwhile, and ends; then A ends. The file is one run's whole result.
    writeFile(back + "/rec.wav", recording);
    writeFile(back + "/other.wav", wavFile(noise(3000, 2000, 7)));
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string peaks = dir.path("peaks.txt");
    RunResult b;
    RunResult a;
    {
        std::optional<FifoWriter> producer(std::in_place, fifo, recording.substr(0, 44 + 1024 * 3), true);
        a = specgate({fifo, view + "/OUT.wav"}, {.stdoutPath = peaks, .whileRunning = [&](pid_t pid) {
                                                     if (waitForLines(peaks, 3, pid))
                                                         b = specgate({back + "/other.wav", view + "/out.wav"});
                                                     producer.reset();
                                                 }});
    }
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.status, 0) << a.err;
    writeFile(in, recording.substr(0, 44 + 1024 * 3));
    ASSERT_EQ(specgate({in, out}).status, 0);
    EXPECT_TRUE(readFile(view + "/OUT.wav") == readFile(out));  // A's, the last renamed into place
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(back), {}), 3);
}

// `cat rec.wav | specgate /dev/stdin rec.wav`, and the output read by a
// producer through a pipe: the producer reads the recording whole, and the
// recording's name gets the whole result.
TEST_F(Replacing, TheOutputReadThroughAPipe)
{
    if (emulator != nullptr || underWrapper())
        GTEST_SKIP() << "the shell runs the program directly";
    // Far more than a pipe holds: the producer is still reading it when the
    // run would begin to write. Redparam 0 clears nothing, so that the
    // whole result is the recording itself.
    recording = wavFile(noise(1'000'000, 5000));
    // The second producer reads the samples only once the run has its
    // header, as a producer that converts as it goes would.
    for (const std::string script : {"cat \"$1\" | exec \"$2\" /dev/stdin \"$1\" 0",
                                     "{ head -c 44 \"$1\"; sleep 0.3; tail -c +45 \"$1\"; } | exec \"$2\" /dev/stdin "
                                     "\"$1\" 0",
                                     "exec \"$2\" <(cat \"$1\") \"$1\" 0"}) {
        SCOPED_TRACE(script);
        writeFile(rec, recording);
        const RunResult r = runProgram("bash", {"-c", script, "bash", rec, SPECGATE_PATH});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readFile(rec) == recording);
    }
}

// A disk that fills while the new file is written: a write error, and the
// output as it was, with no new file left to take the room.
TEST_F(Replacing, AFullDiskLeavesTheOutputAsItWas)
{
    const std::string small = dir.path("small");
    std::filesystem::create_directory(small);
    if (mount("specgate-test", small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs: " << std::strerror(errno);
    const std::string output = small + "/out.wav";
    writeFile(output, wavFile(noise(60'000, 3000, 3)));  // 120 KB, and no room for 200 KB more
    writeFile(rec, wavFile(noise(100'000, 5000)));
    const auto before = folderState(small);
    const RunResult r = specgate({rec, output});
    const auto after = folderState(small);
    umount(small.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Write error: " + output + "\n");
    EXPECT_TRUE(after == before);
}

// SIGKILL cannot be caught: it leaves the output as it was and the new
// file beside it, under a name that says what it is. A later run leaves
// that file alone and replaces the output.
TEST_F(Replacing, ARunThatWasKilledLeavesItsNewFile)
{
    const std::string whole = gated();
    writeFile(out, "an earlier result");
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string peaks = dir.path("peaks.txt");
    {
        const FifoWriter stalled(fifo, recording.substr(0, 44 + 1024 * 3), true);
        const RunResult killed = specgate({fifo, out}, {.stdoutPath = peaks, .whileRunning = [&](pid_t pid) {
                                                            waitForLines(peaks, 3, pid);
                                                            kill(pid, SIGKILL);
                                                        }});
        EXPECT_EQ(killed.signal, SIGKILL);
    }
    EXPECT_EQ(readFile(out), "an earlier result");
    const std::string left = out + unfinishedSuffix;
    ASSERT_TRUE(std::filesystem::exists(left));
    const std::string leftBytes = readFile(left);

    const RunResult later = specgate({rec, out});
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_TRUE(readFile(out) == whole);
    EXPECT_TRUE(readFile(left) == leftBytes);
}

}  // namespace
