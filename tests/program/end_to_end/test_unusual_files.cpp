// Inputs and outputs that are not plain, whole WAV files: declared sizes
// against what the file holds, pipes (FIFOs, standard input, a producer
// that writes small, uneven pieces) and devices. Each compared with the run
// on the same bytes as a regular file.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class UnusualFiles : public Program {
protected:
    // The output and peak lines of bytes gated as a regular file.
    struct Expected {
        std::string output;
        std::string peaks;
    };
    Expected fromRegularFile(const std::string& bytes, const std::string& redparam = "1")
    {
        writeFile(in, bytes);
        const RunResult r = specgate({in, out, redparam});
        EXPECT_EQ(r.status, 0);
        return {readFile(out), r.out};
    }
};

TEST_F(UnusualFiles, DeclaredDataSizeRules)
{
    const auto samples = noise(600, 1000);
    const struct {
        std::int32_t dataSize;
        std::size_t outputSamples;
        std::size_t lines;
    } cases[] = {{0, 0, 0}, {-2, 0, 0}, {-0x7fffffff - 1, 0, 0}, {1, 0, 0}, {1001, 500, 1}, {1200, 600, 2}};
    for (const auto& c : cases) {
        const std::string header = wavHeader(c.dataSize);
        writeFile(in, header + sampleBytes(samples));
        const RunResult r = specgate({in, out, "0"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(lines(r.out).size(), c.lines) << c.dataSize;
        const std::string written = readFile(out);
        EXPECT_EQ(written.substr(0, 44), header);
        ASSERT_EQ(written.size(), 44 + 2 * c.outputSamples) << c.dataSize;
        EXPECT_EQ(decodeSamples(written.substr(44)),
                  std::vector<std::int16_t>(samples.begin(), samples.begin() + c.outputSamples));
    }
}

// A header that declares more than the file holds: one line per declared
// block, the missing samples written as zeros (a byte short of a sample is
// its low byte), and the input untouched.
TEST_F(UnusualFiles, MissingSamplesAreZeros)
{
    const struct {
        const char* what;
        std::int32_t dataSize;
        std::string held;  // the bytes after the header
    } cases[] = {
        {"declares 2000 samples, holds 700", 4000, sampleBytes(noise(700, 5000))},
        {"declares 2,000,000 samples, holds 100", 4'000'000, sampleBytes(noise(100, 20000))},
        {"declares 500 samples, holds one byte", 1000, "\x7f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = wavHeader(c.dataSize) + c.held;
        writeFile(in, input);
        const RunResult r = specgate({in, out, "0"});
        EXPECT_EQ(r.status, 0);
        const std::size_t declared = static_cast<std::size_t>(c.dataSize) / 2;
        EXPECT_EQ(lines(r.out).size(), (declared + 511) / 512);
        std::vector<std::int16_t> expected = decodeSamples(c.held + std::string(c.held.size() % 2, '\0'));
        expected.resize(declared, 0);
        EXPECT_EQ(outputSamples(out), expected);
        EXPECT_EQ(readFile(in), input);
    }
}

TEST_F(UnusualFiles, InputFromAFifoOrStandardInput)
{
    // Declares more than it holds, so that the end of the pipe is met too.
    const std::string bytes = wavHeader(2 * 3000) + sampleBytes(noise(2500, 9000));
    const Expected expected = fromRegularFile(bytes);

    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const RunResult fromFifo = [&] {
        const FifoWriter writer(fifo, bytes);
        return specgate({fifo, dir.path("fifo-out.wav")});
    }();
    EXPECT_EQ(fromFifo.status, 0);
    EXPECT_EQ(fromFifo.out, expected.peaks);
    EXPECT_EQ(readFile(dir.path("fifo-out.wav")), expected.output);

    const RunResult fromStdin = specgate({"/dev/stdin", dir.path("stdin-out.wav")}, {.stdinPath = in});
    EXPECT_EQ(fromStdin.status, 0);
    EXPECT_EQ(fromStdin.out, expected.peaks);
    EXPECT_EQ(readFile(dir.path("stdin-out.wav")), expected.output);
}

TEST_F(UnusualFiles, OutputToAFifo)
{
    const std::string bytes = wavFile(noise(1800, 4000));
    const Expected expected = fromRegularFile(bytes, "0.5");

    const std::string fifo = dir.path("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FifoReader reader(fifo);
    const RunResult r = specgate({in, fifo, "0.5"});
    const std::string received = reader.text();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected.peaks);
    EXPECT_EQ(received, expected.output);
}

// Peak lines into a pipe that its reader empties only once it is full: the
// run waits for room there, and goes on; every line arrives.
TEST_F(UnusualFiles, PeakLinesIntoAPipeThatFillsAllArrive)
{
    const Expected expected = fromRegularFile(wavFile(noise(512 * 2000, 3000)));
    const std::string fifo = dir.path("lines.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int room = fcntl(reader, F_SETPIPE_SZ, 4096);  // a few hundred lines
    ASSERT_GT(room, 0);
    bool filled = false;
    std::string printed;
    const RunResult r = specgate({in, dir.path("gated.wav")}, {.stdoutPath = fifo, .whileRunning = [&](pid_t) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int unread = 0; !filled && std::chrono::steady_clock::now() < deadline;) {
            ioctl(reader, FIONREAD, &unread);
            filled = unread > room - 16;  // less room than a line
            if (!filled)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        char chunk[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd waiting{reader, POLLIN, 0};
            poll(&waiting, 1, 10);
            const ssize_t n = read(reader, chunk, sizeof chunk);
            if (n > 0)
                printed.append(chunk, static_cast<std::size_t>(n));
            if (n == 0 && (waiting.revents & POLLHUP) != 0)
                break;
        }
    }});
    close(reader);
    EXPECT_TRUE(filled) << "the pipe never filled";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(printed, expected.peaks);
    EXPECT_TRUE(readFile(dir.path("gated.wav")) == expected.output);
}

TEST_F(UnusualFiles, Devices)
{
    RunResult r = specgate({"/dev/null", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Input is shorter than a WAV header: /dev/null\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    // A header of zeros declares no data.
    r = specgate({"/dev/zero", out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(out), std::string(44, '\0'));

    writeFile(in, wavFile(noise(600, 100)));
    r = specgate({in, "/dev/null"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.out).size(), 2u);
}

using Clock = std::chrono::steady_clock;

// Feeds bytes into the FIFO at path in pieces of the sizes given, in turn,
// with a pause after each, so that the reader finds the pipe empty and waits.
// Gives up when nobody opens the FIFO within ten seconds. With waitForStart,
// holds the FIFO open without writing until start().
class TricklingWriter {
public:
    TricklingWriter(const std::string& path, std::string bytes, std::vector<std::size_t> pieces,
                    bool waitForStart = false)
        : started(!waitForStart),
          thread([this, path, bytes = std::move(bytes), pieces = std::move(pieces)] {
              const auto deadline = Clock::now() + std::chrono::seconds(10);
              const int fd = openFifoWhenRead(path, deadline, done);
              if (fd < 0)
                  return;
              while (!started && !done && Clock::now() < deadline + std::chrono::seconds(30))
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              fcntl(fd, F_SETFL, 0);  // each piece written whole
              std::size_t written = 0;
              for (std::size_t p = 0; written < bytes.size() && !done; ++p) {
                  const std::size_t size = std::min(pieces[p % pieces.size()], bytes.size() - written);
                  if (write(fd, bytes.data() + written, size) != static_cast<ssize_t>(size))
                      break;  // the reader has gone
                  written += size;
                  std::this_thread::sleep_for(std::chrono::microseconds(700));
              }
              close(fd);
          })
    {
        std::signal(SIGPIPE, SIG_IGN);  // a reader that leaves would end the tests
    }
    ~TricklingWriter()
    {
        done = true;
        thread.join();
    }
    TricklingWriter(const TricklingWriter&) = delete;
    TricklingWriter& operator=(const TricklingWriter&) = delete;

    void start() { started = true; }

private:
    std::atomic<bool> done{false};
    std::atomic<bool> started;
    std::thread thread;
};

// Waits until the process holds the FIFO at path open twice, or has ended,
// or a minute has passed.
void waitUntilOpenedTwice(const std::string& path, pid_t pid)
{
    struct stat fifo {};
    if (stat(path.c_str(), &fifo) != 0)
        return;
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        int opened = 0;
        if (DIR* listing = opendir(descriptors.c_str())) {
            while (const dirent* entry = readdir(listing)) {
                struct stat file {};
                opened += stat((descriptors + "/" + entry->d_name).c_str(), &file) == 0 &&
                          file.st_dev == fifo.st_dev && file.st_ino == fifo.st_ino;
            }
            closedir(listing);
        }
        if (opened >= 2 || hasEnded(pid))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A tone that comes and goes over noise, so that blocks are gated both ways.
std::vector<std::int16_t> recordingSamples(int count)
{
    std::vector<std::int16_t> samples = noise(count, 400, 3);
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(samples[i] + (i / 2000 % 2 == 0 ? 0 : i % 50 < 25 ? 9000 : -9000));
    return samples;
}

// Input from a producer that writes small, uneven pieces with pauses
// between them, as a recorder or a network stream does: a read from the pipe
// then returns fewer bytes than were asked for, inside the header and inside
// blocks, and the program must wait for the rest instead of taking the short
// read for the end.
TEST_F(UnusualFiles, ShortReadsFromAPipeLoseNothing)
{
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string bytes;
    } recordings[] = {
        {"whole blocks", wavFile(recordingSamples(512 * 24))},
        {"a short last block", wavFile(recordingSamples(512 * 9 + 77))},
        {"a header declaring more than follows", wavHeader(2 * 512 * 12) + sampleBytes(recordingSamples(512 * 7 + 5))},
    };
    // Pieces that split the header, a sample (odd sizes) and the blocks
    // (1024 bytes each) at ever other places.
    const std::vector<std::size_t> pieces = {7, 320, 1, 1000, 3, 513, 64, 2049, 320, 2};
    for (const auto& recording : recordings) {
        writeFile(in, recording.bytes);
        const RunResult expected = specgate({in, out, "1.5"});
        ASSERT_EQ(expected.status, 0) << recording.what;
        const std::string gated = readFile(out);

        for (const bool throughStandardInput : {false, true}) {
            const std::string where = std::string(recording.what) + (throughStandardInput ? ", standard input" : "");
            const std::string piped = dir.path("piped.wav");
            const RunResult r = [&] {
                // Through standard input, the producer writes once the program
                // has opened /dev/stdin too, which waits for a writer: one that
                // had written everything and gone before a late start would
                // leave it waiting.
                TricklingWriter producer(fifo, recording.bytes, pieces, throughStandardInput);
                if (throughStandardInput)
                    return specgate({"/dev/stdin", piped, "1.5"}, {.stdinPath = fifo, .whileRunning = [&](pid_t pid) {
                                                                       waitUntilOpenedTwice(fifo, pid);
                                                                       producer.start();
                                                                   }});
                return specgate({fifo, piped, "1.5"});
            }();
            EXPECT_EQ(r.status, 0) << where;
            EXPECT_EQ(r.err, expected.err) << where;
            EXPECT_EQ(r.out, expected.out) << where;
            EXPECT_TRUE(readFile(piped) == gated) << where;
        }
    }
}

}  // namespace
