// The output file: opened without being emptied, claimed by one run at a
// time, appends of any length in order, and what is buffered written out
// when a failure unwinds past it.

#include "errors.h"
#include "fixtures.h"
#include "files/outputfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace specgate;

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
        out.append(small.data(), 100);
        out.append(large.data(), 40'000);
        out.append(small.data(), 100);
        out.close();
    }
    EXPECT_EQ(readFile(dir.path("out.raw")), sampleBytes(small) + sampleBytes(large) + sampleBytes(small));
}

// When a failure unwinds past the output, what was buffered is still written.
TEST(OutputFile, WritesWhatIsBufferedWhenDestroyed)
{
    const TempDir dir;
    const auto samples = ramp(300);
    {
        OutputFile out(dir.path("out.raw"), {});
        out.append("HDR", 3);
        out.append(samples.data(), 300);
    }
    EXPECT_EQ(readFile(dir.path("out.raw")), "HDR" + sampleBytes(samples));
}

// Opening leaves the file as it was; claim() empties it, unless another
// run holds it.
TEST(OutputFile, ClaimedByOneRunAtATime)
{
    const TempDir dir;
    const std::string path = dir.path("out.wav");
    writeFile(path, "an earlier result");
    const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    {
        OutputFile out(path, {});
        EXPECT_EQ(readFile(path), "an earlier result");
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

    OutputFile out(path, {});
    out.claim();
    out.append("new", 3);
    out.close();
    EXPECT_EQ(readFile(path), "new");
}

}  // namespace
