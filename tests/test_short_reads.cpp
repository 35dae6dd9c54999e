// Input from a producer that writes small, uneven pieces with pauses
// between them, as a recorder or a network stream does: a read from the pipe
// then returns fewer bytes than were asked for, inside the header and inside
// blocks, and the program must wait for the rest instead of taking the short
// read for the end. Compared byte for byte with the run on a regular file.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Feeds bytes into the FIFO at path in pieces of the sizes given, in turn,
// with a pause after each, so that the reader finds the pipe empty and waits.
// Gives up when nobody opens the FIFO within ten seconds.
class TricklingWriter {
public:
    TricklingWriter(const std::string& path, std::string bytes, std::vector<std::size_t> pieces)
        : thread([this, path, bytes = std::move(bytes), pieces = std::move(pieces)] {
              const auto deadline = Clock::now() + std::chrono::seconds(10);
              // Without a reader, a non-blocking open fails (ENXIO) instead of waiting.
              int fd = -1;
              while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && Clock::now() < deadline &&
                     !done)
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              if (fd < 0)
                  return;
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

private:
    std::atomic<bool> done{false};
    std::thread thread;
};

// A tone that comes and goes over noise, so that blocks are gated both ways.
std::vector<std::int16_t> recordingSamples(int count)
{
    std::vector<std::int16_t> samples = noise(count, 400, 3);
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(samples[i] + (i / 2000 % 2 == 0 ? 0 : i % 50 < 25 ? 9000 : -9000));
    return samples;
}

TEST_F(Program, ShortReadsFromAPipeLoseNothing)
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

        // A FIFO opened a second time (/dev/stdin) waits for a writer: under
        // valgrind or an emulator the program starts so late that the
        // producer may have written everything and gone.
        const bool slowStart = underWrapper() || emulator != nullptr;
        for (const bool throughStandardInput : {false, true}) {
            if (throughStandardInput && slowStart)
                continue;
            const std::string where = std::string(recording.what) + (throughStandardInput ? ", standard input" : "");
            const std::string piped = dir.path("piped.wav");
            const RunResult r = [&] {
                const TricklingWriter producer(fifo, recording.bytes, pieces);
                if (throughStandardInput)
                    return specgate({"/dev/stdin", piped, "1.5"}, {.stdinPath = fifo});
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
