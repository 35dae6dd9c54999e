// The output file: a regular file left as it is until close() commits the
// new file beside it, renamed into place or, where renaming would change
// what the user has, copied into it; claimed by one run at a time; appends
// of any length in order.

#include "errors.h"
#include "fixtures.h"
#include "files/outputfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace specgate_internal;

namespace {

// Blocks longer than the output's buffer, and short ones around them, land
// in order.
TEST(OutputFile, AppendsBlocksOfAnyLength)
{
    const TempDir dir;
    const auto small = ramp(100);
    const auto large = ramp(40'000, 7);  // 80,000 bytes, more than the 64 KiB buffer
    {
        OutputFile out(dir.path("out.raw"), {});
        out.claim();
        out.append(small.data(), 100);
        out.append(large.data(), 40'000);
        out.append(small.data(), 100);
        out.close();
    }
    EXPECT_EQ(readFile(dir.path("out.raw")), sampleBytes(small) + sampleBytes(large) + sampleBytes(small));
}

// Until close(), the name holds what it held, and the new file is beside it
// with the old file's permission bits; destroyed before close() (a failure
// unwinding past it), the new file is removed. A file with a second link is
// copied into by close(), and until then holds what it held.
TEST(OutputFile, CommittedOnlyWhenClosed)
{
    const TempDir dir;
    const std::string path = dir.path("out.wav");
    const std::string beside = path + OutputFile::newFileSuffix;
    const auto samples = ramp(300);
    writeFile(path, "an earlier result");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    {
        OutputFile out(path, {});
        EXPECT_FALSE(std::filesystem::exists(beside));  // nothing is made before claim()
        out.claim();
        out.append("HDR", 3);
        out.append(samples.data(), 300);
        struct stat made {};
        ASSERT_EQ(stat(beside.c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, 0640u);
        EXPECT_EQ(readFile(path), "an earlier result");
    }
    EXPECT_EQ(readFile(path), "an earlier result");
    EXPECT_FALSE(std::filesystem::exists(beside));
    {
        OutputFile out(path, {});
        out.claim();
        out.append("new", 3);
        out.close();
    }
    EXPECT_EQ(readFile(path), "new");
    EXPECT_FALSE(std::filesystem::exists(beside));
    struct stat replaced {};
    ASSERT_EQ(stat(path.c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);

    // A file with a second link is copied into, not renamed over: until
    // close() it keeps what it had, and then both names have the new bytes.
    std::filesystem::create_hard_link(path, dir.path("link.wav"));
    const auto inode = [](const std::string& name) {
        struct stat file {};
        stat(name.c_str(), &file);
        return file.st_ino;
    };
    const ino_t linked = inode(path);
    {
        OutputFile out(path, {});
        out.claim();
        out.append("HDR", 3);
        out.append(samples.data(), 300);
    }
    EXPECT_EQ(readFile(dir.path("link.wav")), "new");
    EXPECT_FALSE(std::filesystem::exists(beside));
    {
        OutputFile out(path, {});
        out.claim();
        out.append("HDR", 3);
        out.append(samples.data(), 300);
        EXPECT_EQ(readFile(dir.path("link.wav")), "new");
        out.close();
    }
    EXPECT_EQ(readFile(dir.path("link.wav")), "HDR" + sampleBytes(samples));
    EXPECT_EQ(inode(path), linked);
    EXPECT_FALSE(std::filesystem::exists(beside));
}

// Another run's new file beside the output, locked, refuses the claim, and
// so does a lock on the old file itself (another program's); one that no
// run holds, left by a run that was killed, is replaced.
TEST(OutputFile, ClaimedByOneRunAtATime)
{
    const TempDir dir;
    const std::string path = dir.path("out.wav");
    const std::string beside = path + OutputFile::newFileSuffix;
    writeFile(path, "an earlier result");
    writeFile(beside, "another run's");
    for (const std::string& held : {beside, path}) {
        SCOPED_TRACE("held: " + held);
        const int other = open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(other, LOCK_EX), 0);
        {
            OutputFile out(path, {});
            try {
                out.claim();
                ADD_FAILURE() << "claimed a file that another run holds";
            } catch (const Failure& e) {
                EXPECT_EQ(e.status, SPECGATE_OUTPUT_BUSY);
                EXPECT_EQ(e.file, path);
            }
        }
        EXPECT_EQ(readFile(path), "an earlier result");
        close(other);
        if (held == path)
            EXPECT_FALSE(std::filesystem::exists(beside)) << "the new file, made, then removed";
        else
            EXPECT_EQ(readFile(beside), "another run's");
        writeFile(beside, "another run's");
    }

    OutputFile out(path, {});
    out.claim();
    EXPECT_EQ(out.newFileReplaced(), std::filesystem::path(beside).filename().string());
    out.append("new", 3);
    out.close();
    EXPECT_EQ(readFile(path), "new");
    EXPECT_FALSE(std::filesystem::exists(beside));
}

}  // namespace
