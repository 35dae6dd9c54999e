// A whole file gated (gatefile.h): the events, each of which may stop the
// run, what the output then keeps, and the report of a run that ends.

#include "errors.h"
#include "files/gatefile.h"
#include "files/outputfile.h"
#include "fixtures.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace specgate_internal;

namespace {

// Loud enough that gating at redparam 10 clips some samples (a full-scale
// square wave keeps its strongest harmonics and overshoots), with a short
// last block.
std::vector<std::int16_t> loudSamples(int count)
{
    std::vector<std::int16_t> s(count);
    for (int i = 0; i < count; ++i)
        s[i] = static_cast<std::int16_t>(i % 512 < 256 ? 32767 : -32767);
    return s;
}

// What the events saw, and when they stop the run.
struct Events {
    bool stopAtHeader = false;
    std::optional<int> stopAfterBlocks = {};  // none: never
    std::string header = {};
    long long samplesInFile = -2;
    std::vector<double> peaks = {};
};

FileRunReport gate(const std::string& in, const std::string& out, double redparam, bool countClipped,
                   Events* seen = nullptr)
{
    FileRunOptions options;
    options.redparam = redparam;
    options.clipping = countClipped ? Clipping::counted : Clipping::ignored;
    if (seen != nullptr) {
        options.events.header = [seen](const std::array<unsigned char, wav::headerSize>& header,
                                       std::optional<std::int64_t> samplesInFile) {
            seen->header.assign(header.begin(), header.end());
            seen->samplesInFile = samplesInFile.value_or(-1);
            return seen->stopAtHeader;
        };
        options.events.block = [seen](double peak) {
            seen->peaks.push_back(peak);
            return seen->stopAfterBlocks && static_cast<int>(seen->peaks.size()) == *seen->stopAfterBlocks;
        };
    }
    return gateFile(in, out, options);
}

// The header's event comes before the output is opened: stopped there,
// nothing is created or emptied. A block's comes once that block is in the
// output's new file: stopped there, the output is as it was, renamed over
// or copied into (a file with a second hard link), with no new file left
// beside it.
TEST(GateFile, EventsStopTheRunAndTheOutputKeepsWhatWasGated)
{
    const TempDir dir;
    const std::string in = dir.path("in.wav");
    const std::string out = dir.path("out.wav");
    const std::string link = dir.path("link.wav");
    const auto samples = loudSamples(512 * 4 + 100);
    writeFile(in, wavFile(samples));
    const std::vector<double> peaks = reference::gateStream(samples, 10.0).peaks;

    const struct {
        const char* what;
        Events events;
    } cases[] = {
        {"the header", {.stopAtHeader = true}},
        {"the first block", {.stopAfterBlocks = 1}},
        {"the third block", {.stopAfterBlocks = 3}},
        {"the last block", {.stopAfterBlocks = 5}},
    };
    enum class Earlier { none, replaced, linked };
    for (const auto& c : cases) {
        for (const Earlier earlier : {Earlier::none, Earlier::replaced, Earlier::linked}) {
            SCOPED_TRACE(std::string("stopped at ") + c.what +
                         (earlier == Earlier::replaced  ? ", an earlier result in out.wav"
                          : earlier == Earlier::linked ? ", an earlier result in out.wav with a second link"
                                                        : ""));
            std::filesystem::remove(out);
            std::filesystem::remove(link);
            if (earlier != Earlier::none)
                writeFile(out, "an earlier result");
            if (earlier == Earlier::linked)
                std::filesystem::create_hard_link(out, link);
            Events events = c.events;
            try {
                gate(in, out, 10.0, false, &events);
                ADD_FAILURE() << "the run was not stopped";
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.status, SPECGATE_STOPPED);
                EXPECT_EQ(message(failure), "Stopped");
            }
            EXPECT_EQ(events.header, readFile(in).substr(0, 44));
            EXPECT_EQ(events.samplesInFile, static_cast<long long>(samples.size()));
            const std::size_t blocks = c.events.stopAfterBlocks.value_or(0);
            EXPECT_EQ(events.peaks, std::vector<double>(peaks.begin(), peaks.begin() + blocks));
            if (earlier != Earlier::none)
                EXPECT_EQ(readFile(out), "an earlier result");
            else
                EXPECT_FALSE(std::filesystem::exists(out));
            EXPECT_FALSE(std::filesystem::exists(out + OutputFile::newFileSuffix));
        }
    }
}

// What the locks promise, held inside a first run (in its first block's
// event) while a second run starts: a file being written is written by one
// run at a time; a file to be copied into (here with a second hard link,
// so that a rename would part the two names) is not claimed under a run
// that reads it, nor read while a run is to copy into it; a file that is
// renamed over may be read meanwhile, and read whole, as it was.
TEST(GateFile, LocksHoldWhileARunIsUnderWay)
{
    const TempDir dir;
    const std::string a = dir.path("a.wav");
    const std::string b = dir.path("b.wav");
    const std::string c = dir.path("c.wav");
    const std::string linked = dir.path("linked.wav");
    const std::string aBytes = wavFile(loudSamples(512 * 3));
    const std::string bBytes = wavFile(loudSamples(700));
    writeFile(b, bBytes);
    gate(b, c, 10.0, false);
    const std::string bGated = readFile(c);
    writeFile(dir.path("expected-in.wav"), aBytes);
    gate(dir.path("expected-in.wav"), dir.path("expected.wav"), 10.0, false);
    const std::string aGated = readFile(dir.path("expected.wav"));

    const auto status = [](const std::function<void()>& run) -> specgate_status {
        try {
            run();
            return SPECGATE_OK;
        } catch (const Failure& failure) {
            return failure.status;
        }
    };
    const struct {
        const char* what;
        bool firstWritesLinked;  // else the first reads a.wav into c.wav
        bool secondWrites;       // else the second reads linked.wav
        bool linkedHasTwoNames;
        specgate_status second;
    } cases[] = {
        {"a file being read, to be copied into", false, true, true, SPECGATE_OUTPUT_BUSY},
        {"a file being read, renamed over", false, true, false, SPECGATE_OK},
        {"a file being renamed over, written", true, true, false, SPECGATE_OUTPUT_BUSY},
        {"a file being copied into, written", true, true, true, SPECGATE_OUTPUT_BUSY},
        {"a file being copied into, read", true, false, true, SPECGATE_INPUT_BUSY},
        {"a file being renamed over, read", true, false, false, SPECGATE_OK},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        std::filesystem::remove(dir.path("other.wav"));
        writeFile(a, aBytes);
        writeFile(linked, aBytes);  // as it was before either run
        if (each.linkedHasTwoNames)
            std::filesystem::create_hard_link(linked, dir.path("other.wav"));
        std::optional<specgate_status> second;
        FileRunOptions options;
        options.redparam = 10.0;
        options.events.block = [&](double) {
            if (!second) {
                second = status([&] {
                    if (each.secondWrites)
                        gate(b, linked, 10.0, false);
                    else
                        gate(linked, dir.path("second.wav"), 10.0, false);
                });
            }
            return false;
        };
        const std::string firstIn = each.firstWritesLinked ? a : linked;
        const std::string firstOut = each.firstWritesLinked ? linked : c;
        EXPECT_EQ(status([&] { gateFile(firstIn, firstOut, options); }), SPECGATE_OK);
        ASSERT_TRUE(second);
        EXPECT_EQ(*second, each.second);
        // The first run read its input whole, and wrote its output whole.
        const bool secondReplacedTheFirstsInput = !each.firstWritesLinked && *second == SPECGATE_OK;
        EXPECT_TRUE(readFile(firstOut) == aGated);
        if (secondReplacedTheFirstsInput) {
            EXPECT_TRUE(readFile(linked) == bGated);
        }
        if (!each.secondWrites && *second == SPECGATE_OK) {  // read as it was before the first run ended
            EXPECT_TRUE(readFile(dir.path("second.wav")) == aGated);
        }
    }
}

extern "C" void noteNothing(int) {}

// A signal that interrupts a wait on a stalled pipe, after which the run is
// to go on (its event says so): the wait goes on, no failure, and the run
// ends whole once the producer goes on.
TEST(GateFile, ASignalDuringAWaitOnAStalledPipeIsNoFailure)
{
#ifdef SPECGATE_UNDER_EMULATOR
    GTEST_SKIP() << "the emulator does not deliver a signal sent to the run's thread during its wait";
#endif
    const TempDir dir;
    const std::string fifo = dir.path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string bytes = wavFile(loudSamples(512 * 3));
    writeFile(dir.path("in.wav"), bytes);
    gate(dir.path("in.wav"), dir.path("whole.wav"), 10.0, false);

    struct sigaction noting {};
    noting.sa_handler = noteNothing;  // and no SA_RESTART: the wait returns EINTR
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR2, &noting, &before), 0);
    // A run that failed leaves the producer writing into a pipe with no reader.
    const auto pipeBefore = std::signal(SIGPIPE, SIG_IGN);
    std::atomic<int> asked{0};
    FileRunOptions options;
    options.redparam = 10.0;
    options.events.interrupted = [&] {
        ++asked;
        return false;
    };
    const pthread_t runner = pthread_self();
    std::thread producer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // once the run has it open
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), 44 + 1024), 44 + 1024);
        // The run now waits for more: interrupted, again and again.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (asked < 5 && std::chrono::steady_clock::now() < deadline) {
            pthread_kill(runner, SIGUSR2);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(write(fd, bytes.data() + 44 + 1024, bytes.size() - 44 - 1024),
                  static_cast<ssize_t>(bytes.size() - 44 - 1024));
        close(fd);
    });
    std::optional<specgate_status> failed;
    try {
        gateFile(fifo, dir.path("out.wav"), options);
    } catch (const Failure& failure) {
        failed = failure.status;
    }
    producer.join();
    sigaction(SIGUSR2, &before, nullptr);
    std::signal(SIGPIPE, pipeBefore);
    EXPECT_FALSE(failed) << message(Failure{*failed});
    EXPECT_GE(asked, 5);
    EXPECT_TRUE(readFile(dir.path("out.wav")) == readFile(dir.path("whole.wav")));
}

// Blocks gated, samples declared, those of them that the file did not
// supply, and the samples clipped, counted only when asked for.
TEST(GateFile, TheReportCountsWhatTheRunDid)
{
    const TempDir dir;
    const std::string in = dir.path("in.wav");
    const auto loud = loudSamples(1300);
    const long long clipped = reference::gateStream(loud, 10.0).clippedSamples;
    ASSERT_GT(clipped, 0);

    const struct {
        const char* what;
        std::string bytes;
        bool countClipped;
        long long blocks, declared, missing, clipped;
    } cases[] = {
        {"loud, clipping counted", wavFile(loud), true, 3, 1300, 0, clipped},
        {"loud, clipping not counted", wavFile(loud), false, 3, 1300, 0, 0},
        {"declares 2000 samples, holds 700", wavHeader(4000) + sampleBytes(std::vector<std::int16_t>(700, 9)), true,
         4, 2000, 1300, 0},
        {"declares 500 samples, holds half of one", wavHeader(1000) + "\x7f", true, 1, 500, 500, 0},
        {"declares a negative size", wavHeader(-2) + sampleBytes(loud), true, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(in, c.bytes);
        const FileRunReport report = gate(in, dir.path("out.wav"), 10.0, c.countClipped);
        EXPECT_EQ(report.blocks, c.blocks);
        EXPECT_EQ(report.declared, c.declared);
        EXPECT_EQ(report.missing, c.missing);
        EXPECT_EQ(report.clipped, c.clipped);
    }
}

}  // namespace
