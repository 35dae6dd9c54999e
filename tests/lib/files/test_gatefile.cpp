// A whole file gated (gatefile.h): the events, each of which may stop the
// run, what the output then keeps, and the report of a run that ends.

#include "errors.h"
#include "files/gatefile.h"
#include "fixtures.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace specgate;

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
        options.events.header = [seen](const std::array<char, wav::headerSize>& header,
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
// output: stopped there, the output keeps it and every block before it.
TEST(GateFile, EventsStopTheRunAndTheOutputKeepsWhatWasGated)
{
    const TempDir dir;
    const std::string in = dir.path("in.wav");
    const std::string out = dir.path("out.wav");
    const auto samples = loudSamples(512 * 4 + 100);
    writeFile(in, wavFile(samples));
    gate(in, out, 10.0, false);
    const std::string whole = readFile(out);
    std::vector<double> peaks;
    for (std::size_t start = 0; start < samples.size(); start += 512) {
        const int n = static_cast<int>(std::min<std::size_t>(512, samples.size() - start));
        std::vector<std::int16_t> block(512, 0);
        std::copy(samples.begin() + start, samples.begin() + start + n, block.begin());
        peaks.push_back(reference::gateBlock(block.data(), n, 10.0).peak);
    }

    const struct {
        const char* what;
        Events events;
        std::optional<std::string> output;  // none: as it was before the run
    } cases[] = {
        {"the header", {.stopAtHeader = true}, std::nullopt},
        {"the first block", {.stopAfterBlocks = 1}, whole.substr(0, 44 + 1024)},
        {"the third block", {.stopAfterBlocks = 3}, whole.substr(0, 44 + 3 * 1024)},
        {"the last block", {.stopAfterBlocks = 5}, whole},
    };
    for (const auto& c : cases) {
        for (const bool earlierResult : {false, true}) {
            SCOPED_TRACE(std::string("stopped at ") + c.what + (earlierResult ? ", an earlier result in out.wav" : ""));
            std::filesystem::remove(out);
            if (earlierResult)
                writeFile(out, "an earlier result");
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
            if (c.output)
                EXPECT_TRUE(readFile(out) == *c.output);
            else if (earlierResult)
                EXPECT_EQ(readFile(out), "an earlier result");
            else
                EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

// Blocks gated, samples declared, those of them that the file did not
// supply, and the samples clipped, counted only when asked for.
TEST(GateFile, TheReportCountsWhatTheRunDid)
{
    const TempDir dir;
    const std::string in = dir.path("in.wav");
    const auto loud = loudSamples(1300);
    long long clipped = 0;
    for (std::size_t start = 0; start < loud.size(); start += 512) {
        const int n = static_cast<int>(std::min<std::size_t>(512, loud.size() - start));
        std::vector<std::int16_t> block(512, 0);
        std::copy(loud.begin() + start, loud.begin() + start + n, block.begin());
        clipped += reference::gateBlock(block.data(), n, 10.0).clippedSamples;
    }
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
