// A regular output is not touched until the run is done: the run writes a
// new file and commits it only when the whole run has succeeded, so that
// the name holds its old bytes, mode and time, or nothing, until then; the
// input is read whole even where it is the output under another name. The
// commit renames the new file over the output where that keeps what the
// user has, and copies it into the output anywhere else.

#include "folder_state.h"
#include "passthrough_mount.h"
#include "program_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <dirent.h>
#include <fcntl.h>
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
    for (const char* name : {"/sub/target.wav", "/nowhere.wav"})
        writeFile(elsewhere + name, "not the link's");
    const ino_t target = inodeOf(dir.path("sub/target.wav"));
    for (const std::string link : {"link.wav", "dangling.wav"}) {
        ASSERT_EQ(specgate({rec, dir.path(link)}, {.prefix = {"env", "-C", elsewhere}}).status, 0) << link;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path(link))) << link;
        EXPECT_TRUE(readFile(dir.path(link)) == whole) << link;
    }
    EXPECT_NE(inodeOf(dir.path("sub/target.wav")), target);  // replaced, not written where it is
    EXPECT_TRUE(readFile(dir.path("nowhere.wav")) == whole);
    for (const char* name : {"/sub/target.wav", "/nowhere.wav"})
        EXPECT_EQ(readFile(elsewhere + name), "not the link's") << name;
    for (const auto& [name, state] : folderState(dir.path("")))
        EXPECT_EQ(name.find(unfinishedSuffix), std::string::npos) << name;
}

// What the old file had beyond its bytes and mode, on a file system that
// keeps it: an ACL that gives a named user read access and the group none
// beyond read, extended attributes of the user's, and the inode flags that
// chattr sets (no dump, no access times). After the run the output has
// each of them as before.
TEST_F(Replacing, TheOutputKeepsItsAclsAttributesAndFlags)
{
    const std::string whole = gated();
    const struct {
        const char* what;
        std::vector<std::string> set;   // the tool and its words, the file's name after them
        std::vector<std::string> show;  // likewise
    } kinds[] = {
        {"an ACL", {"setfacl", "-m", "u:65534:r,g::r"}, {"getfacl", "-c"}},
        {"user attributes", {"setfattr", "-n", "user.take", "-v", "3"}, {"getfattr", "-d", "--absolute-names"}},
        {"inode flags", {"chattr", "+d", "+A"}, {"lsattr"}},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        writeFile(out, "an earlier result");
        ASSERT_EQ(chmod(out.c_str(), 0640), 0);
        std::vector<std::string> set(kind.set.begin() + 1, kind.set.end());
        set.push_back(out);
        std::vector<std::string> show(kind.show.begin() + 1, kind.show.end());
        show.push_back(out);
        const RunResult made = runProgram(kind.set.front(), set);
        if (made.status != 0) {
            std::cout << "[ SKIPPED  ] " << kind.what << ": " << kind.set.front() << " failed (" << made.status
                      << "; no tool, or a file system without them): " << made.err;
            continue;
        }
        const RunResult before = runProgram(kind.show.front(), show);
        const RunResult r = specgate({rec, out});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readFile(out) == whole);
        const RunResult after = runProgram(kind.show.front(), show);
        EXPECT_EQ(after.status, 0);
        EXPECT_EQ(after.out, before.out);
        EXPECT_EQ(mode(out), 0640u);
        runProgram("chattr", {"-d", "-A", out});
        std::filesystem::remove(out);
    }

    // A folder's default ACL, set once the output was made: the new file
    // gets an ACL from it that the output has not, and loses it again.
    writeFile(out, "an earlier result");
    if (runProgram("setfacl", {"-d", "-m", "u:65534:rw", dir.path("")}).status != 0)
        GTEST_SKIP() << "no setfacl, or a file system without ACLs";
    const RunResult before = runProgram("getfacl", {"-c", out});
    EXPECT_EQ(specgate({rec, out}).status, 0);
    EXPECT_EQ(runProgram("getfacl", {"-c", out}).out, before.out);
}

// A file with a second hard link (a rename would part the names), a file
// that the run's user does not own (a rename would change its owner), a
// file in a folder that the run cannot write, a file in a group that the
// run's user is not in: copied into, the same file as before, with the same
// links, owner and group.
TEST_F(Replacing, CopiedIntoWhereARenameWouldChangeWhatTheUserHas)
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

    // The run's user's own file, in a group the user is not in: the new
    // file cannot be given that group, and a rename would move the file to
    // the user's, readable by its members.
    const std::string ownFolder = dir.path("own");
    std::filesystem::create_directory(ownFolder);
    ASSERT_EQ(chown(ownFolder.c_str(), 65534, 65534), 0);
    const std::string grouped = ownFolder + "/out.wav";
    writeFile(grouped, "an earlier result");
    ASSERT_EQ(chown(grouped.c_str(), 65534, 0), 0);
    ASSERT_EQ(chmod(grouped.c_str(), 0640), 0);
    r = specgate({rec, grouped}, {.prefix = asNobody});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(grouped) == whole);
    stat(grouped.c_str(), &owned);
    EXPECT_EQ(owned.st_gid, 0u);
    EXPECT_EQ(owned.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ownFolder), {}), 1) << "a new file left behind";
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

// A file system that refuses a step of the rename commit (chmod or chown
// refused, as on vfat, SMB or some FUSE mounts; rename refused, as for a
// FUSE or network file system without it): the run commits by copying
// instead, as `cat new > out.wav` would, and leaves no new file behind.
TEST_F(Replacing, AFileSystemThatRefusesAStepOfTheRenameIsNoFailure)
{
    const std::string whole = gated();
    const std::string back = dir.path("back");
    const std::string view = dir.path("view");
    std::filesystem::create_directory(back);
    std::filesystem::create_directory(view);
    const bool root = geteuid() == 0;
    const struct {
        std::string refused;
        bool earlier;  // an earlier result to replace, not a new output
    } cases[] = {
        {"chmod=EPERM", true},
        {"chown=EPERM", true},
        {"rename=EXDEV", true},
        {"rename=ENOSYS", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused + (c.earlier ? ", an earlier result" : ", a new output"));
        const PassthroughMount mount(back, view, dir.path("fuse.log"), {"--refuse", c.refused});
        if (!mount.whyNot.empty())
            GTEST_SKIP() << mount.whyNot;
        std::filesystem::remove(back + "/out.wav");
        if (c.earlier) {
            writeFile(back + "/out.wav", "an earlier result");
            ASSERT_EQ(chmod((back + "/out.wav").c_str(), 0640), 0);
            // The run's user's group is not the file's: the new file's group must be changed.
            if (root) {
                ASSERT_EQ(chown((back + "/out.wav").c_str(), 0, 65534), 0);
            }
        }
        const RunResult r = specgate({rec, view + "/out.wav"}, {.stderrTo = RunOptions::Stream::terminal});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(readFile(back + "/out.wav") == whole);
        if (c.earlier) {
            EXPECT_EQ(mode(back + "/out.wav"), 0640u);
            struct stat file {};
            stat((back + "/out.wav").c_str(), &file);
            EXPECT_EQ(file.st_gid, root ? 65534u : getegid());
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(back), {}), 1) << "a new file left behind";
    }
}

// A single file mounted on the output's name, as `docker -v
// host.wav:/out.wav` mounts it, cannot be renamed over (EBUSY): the run
// copies into it, and the file mounted there gets the result.
TEST_F(Replacing, AFileMountedOnItsOwnName)
{
    const std::string whole = gated();
    const std::string host = dir.path("host.wav");
    writeFile(host, "an earlier result");
    writeFile(out, "");
    if (mount(host.c_str(), out.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount a file: " << std::strerror(errno);
    const RunResult r = specgate({rec, out});
    const bool seenThroughTheMount = readFile(out) == whole;
    umount(out.c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(seenThroughTheMount);
    EXPECT_TRUE(readFile(host) == whole);
    for (const auto& [name, state] : folderState(dir.path("")))
        EXPECT_EQ(name.find(unfinishedSuffix), std::string::npos) << name;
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

// Where the new file's name beside the output would be too long (a name of
// 250 bytes; one of 130 where names may be 143 bytes long, as on
// eCryptfs), or the folder's path is longer than a path may be, the new
// file has a short name of its own: the output is still not touched until
// the run is done, even while it is read through a pipe.
TEST_F(Replacing, LongNamesAndDeepFoldersAreNotWrittenInPlace)
{
    if (emulator != nullptr || underWrapper())
        GTEST_SKIP() << "the shell runs the program directly";
    // Far more than a pipe holds, read by the producer while the run goes.
    recording = wavFile(noise(1'000'000, 5000));
    const std::string pipedIntoItself = "cd \"$3\" && cd \"$4\" && cat \"$1\" | exec \"$2\" /dev/stdin \"$1\" 0";
    const std::string longName(246, 'n');

    // The deep folder: twenty of 200 bytes each, made one inside the other.
    std::string half[2];
    int folder = open(dir.path("").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < 20; ++level) {
        const std::string part(200, static_cast<char>('a' + level));
        ASSERT_EQ(mkdirat(folder, part.c_str(), 0755), 0);
        const int inner = openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(folder);
        folder = inner;
        half[level / 10] += part + "/";
    }
    const struct {
        std::string where, second, name;
    } cases[] = {
        {dir.path(""), ".", longName + ".wav"},
        {dir.path(half[0]), half[1], "deep.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size() > 200 ? "a long name" : "a deep folder");
        const int at = openat(AT_FDCWD, c.where.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int inner = openat(at, c.second.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int file = openat(inner, c.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(write(file, recording.data(), recording.size()), static_cast<ssize_t>(recording.size()));
        close(file);
        const RunResult r =
            runProgram("bash", {"-c", pipedIntoItself, "bash", c.name, SPECGATE_PATH, c.where, c.second});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string result(recording.size() + 1, '\0');
        const int back = openat(inner, c.name.c_str(), O_RDONLY | O_CLOEXEC);
        result.resize(static_cast<std::size_t>(std::max<ssize_t>(read(back, result.data(), result.size()), 0)));
        close(back);
        EXPECT_TRUE(result == recording) << "the output was written while it was read";
        DIR* listing = fdopendir(openat(inner, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_NE(listing, nullptr);
        while (const dirent* entry = readdir(listing))
            EXPECT_EQ(std::string(entry->d_name).find(unfinishedSuffix), std::string::npos) << entry->d_name;
        closedir(listing);
        unlinkat(inner, c.name.c_str(), 0);
        close(inner);
        close(at);
    }
    close(folder);

    const std::string back = dir.path("back");
    const std::string view = dir.path("view");
    std::filesystem::create_directory(back);
    std::filesystem::create_directory(view);
    const PassthroughMount mount(back, view, dir.path("fuse.log"), {"--name-max", "143"});
    if (!mount.whyNot.empty())
        GTEST_SKIP() << mount.whyNot;
    const std::string output = view + "/" + std::string(126, 'm') + ".wav";
    writeFile(output, "an earlier result");
    const RunResult r = specgate({rec, output, "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(output) == readFile(rec));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(back), {}), 1) << "a new file left behind";
}

// A disk that fills while the new file is written: a write error, and the
// output as it was, with no new file left to take the room. So too where
// the new file fits but the copy into an output with a second link would
// not: the room for it is taken before the output is touched.
TEST_F(Replacing, AFullDiskLeavesTheOutputAsItWas)
{
    const std::string small = dir.path("small");
    std::filesystem::create_directory(small);
    const struct {
        const char* what;
        const char* size;
        int earlierSamples, newSamples;
        bool linked;
    } cases[] = {
        {"no room for the new file", "size=256k", 60'000, 100'000, false},  // 120 KB, and no room for 200 KB more
        {"no room for the copy", "size=192k", 10'000, 50'000, true},        // 20 KB and 100 KB, no room for 80 KB more
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (mount("specgate-test", small.c_str(), "tmpfs", 0, c.size) != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs: " << std::strerror(errno);
        const std::string output = small + "/out.wav";
        writeFile(output, wavFile(noise(c.earlierSamples, 3000, 3)));
        if (c.linked)
            std::filesystem::create_hard_link(output, small + "/second.wav");
        writeFile(rec, wavFile(noise(c.newSamples, 5000)));
        const auto before = folderState(small);
        const RunResult r = specgate({rec, output}, {.stderrTo = RunOptions::Stream::terminal});
        const auto after = folderState(small);
        umount(small.c_str());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Write error: " + output + "\r\nspecgate: warning: the output '" + output +
                             "' could not be written: No space left on device\r\n");
        EXPECT_TRUE(after == before);
    }
}

// SIGKILL cannot be caught: it leaves the output as it was and the new
// file beside it, under a name that says what it is. No run holds that file
// (its lock went with the run): a later run takes it for one left by an
// interrupted run and replaces it, and says so on a terminal. So, too, in a
// PID namespace, where every run has the same process number.
TEST_F(Replacing, ARunThatWasKilledLeavesItsNewFileForTheNextRun)
{
    const std::string whole = gated();
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string peaks = dir.path("peaks.txt");
    const std::string left = out + unfinishedSuffix;
    // Killed, unshare takes its child with it (--kill-child).
    const std::vector<std::string> namespaced = {"unshare", "--pid", "--fork", "--kill-child"};
    const bool root = geteuid() == 0 && runProgram(namespaced[0], {namespaced[1], namespaced[2], namespaced[3], "true"}).status == 0;
    const std::vector<std::vector<std::string>> prefixes = {{}, namespaced};
    for (const auto& prefix : prefixes) {
        if (!prefix.empty() && !root) {
            std::cout << "[ SKIPPED  ] a PID namespace needs root and unshare\n";
            continue;
        }
        SCOPED_TRACE(prefix.empty() ? "a run of its own" : "in a PID namespace");
        writeFile(out, "an earlier result");
        for (int killed = 0; killed < 2; ++killed) {
            const FifoWriter stalled(fifo, recording.substr(0, 44 + 1024 * 3), true);
            const RunResult r = specgate({fifo, out}, {.stdoutPath = peaks, .prefix = prefix,
                                                       .whileRunning = [&](pid_t pid) {
                                                           waitForLines(peaks, 3, pid);
                                                           kill(pid, SIGKILL);
                                                       }});
            EXPECT_EQ(r.signal, SIGKILL);
            EXPECT_TRUE(readFile(out) == "an earlier result");
            ASSERT_TRUE(std::filesystem::exists(left));
        }
        const RunResult later = specgate({rec, out}, {.stderrTo = RunOptions::Stream::terminal, .prefix = prefix});
        EXPECT_EQ(later.status, 0) << later.err;
        EXPECT_TRUE(readFile(out) == whole);
        EXPECT_NE(later.err.find("left by a run that was interrupted"), std::string::npos) << later.err;
        for (const auto& [name, state] : folderState(dir.path("")))
            EXPECT_EQ(name.find(unfinishedSuffix), std::string::npos) << name;
    }
}

}  // namespace
