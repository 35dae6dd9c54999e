// The C interface (specgate.cpp): the streaming gate, whose any chunking
// gives, block for block, the plain reference arithmetic's samples and peaks;
// misuse and missing units as statuses, per thread; failures' messages and
// the units' names, the whole-file call within the sizes of the structs
// that grow, and no exception across it. (The enumerations' values and the
// version macros are held by a client built against the first growable
// header, abi/client_1_2.c.)

#include "fixtures.h"
#include "reference.h"
#include "specgate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct GateDeleter {
    void operator()(specgate_gate* gate) const { specgate_gate_free(gate); }
};
using Gate = std::unique_ptr<specgate_gate, GateDeleter>;

// Loud enough that gating clips some samples, with quiet stretches that are
// gated to silence.
std::vector<std::int16_t> signal(std::size_t count)
{
    std::vector<std::int16_t> s(count);
    unsigned seed = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245 + 12345;
        const int amplitude = i / 1500 % 3 == 0 ? 30 : 30000;
        s[i] = static_cast<std::int16_t>(static_cast<int>((seed >> 8) % (2 * amplitude + 1)) - amplitude);
    }
    return s;
}

struct Gated {
    std::vector<std::int16_t> samples;
    std::vector<double> peaks;
};

Gated pushInChunks(specgate_gate* gate, const std::vector<std::int16_t>& samples,
                   const std::vector<std::size_t>& chunks)
{
    Gated result;
    std::size_t position = 0;
    for (std::size_t i = 0; position < samples.size(); ++i) {
        const std::size_t n = std::min(chunks[i % chunks.size()], samples.size() - position);
        const std::size_t room = (specgate_gate_pending(gate) + n) / SPECGATE_BLOCK_SIZE;
        std::vector<std::int16_t> gated(room * SPECGATE_BLOCK_SIZE);
        std::vector<double> peaks(room);
        std::size_t blocks = 99;
        EXPECT_EQ(specgate_gate_push(gate, samples.data() + position, n, gated.data(), peaks.data(), &blocks),
                  SPECGATE_OK);
        EXPECT_EQ(blocks, room);
        result.samples.insert(result.samples.end(), gated.begin(), gated.end());
        result.peaks.insert(result.peaks.end(), peaks.begin(), peaks.end());
        position += n;
    }
    const std::size_t pending = specgate_gate_pending(gate);
    std::vector<std::int16_t> gated(pending);
    double peak = -1;
    std::size_t blocks = 99;
    EXPECT_EQ(specgate_gate_finish(gate, gated.data(), &peak, &blocks), SPECGATE_OK);
    EXPECT_EQ(blocks, pending > 0 ? 1u : 0u);
    result.samples.insert(result.samples.end(), gated.begin(), gated.end());
    if (blocks == 1)
        result.peaks.push_back(peak);
    EXPECT_EQ(specgate_gate_pending(gate), 0u);
    return result;
}

TEST(CInterface, AnyChunkingGivesTheReferenceOnEveryUnit)
{
    const std::vector<std::vector<std::size_t>> chunkings = {
        {1}, {511, 1}, {512}, {513, 0, 1023}, {7000}, {100000}};
    for (const std::size_t count : {0, 1, 511, 512, 513, 9000}) {
        const std::vector<std::int16_t> samples = signal(count);
        const reference::StreamResult expected = reference::gateStream(samples, 0.8);
        for (const specgate_unit unit : {SPECGATE_UNIT_BEST, SPECGATE_UNIT_PORTABLE, SPECGATE_UNIT_SSE2, SPECGATE_UNIT_AVX2}) {
            if (!specgate_unit_available(unit))
                continue;
            const Gate gate(specgate_gate_new(0.8, unit));
            ASSERT_NE(gate, nullptr);
            for (const std::vector<std::size_t>& chunks : chunkings) {
                // The same gate takes stream after stream: finish leaves nothing behind.
                const Gated gated = pushInChunks(gate.get(), samples, chunks);
                const std::string name = specgate_unit_name(unit);
                EXPECT_EQ(gated.samples, expected.samples) << count << " samples, unit " << name << ", chunk " << chunks[0];
                EXPECT_EQ(gated.peaks, expected.peaks) << count << " samples, unit " << name << ", chunk " << chunks[0];
            }
        }
    }
}

// A gate saved mid-stream: its pending samples, pushed into a new gate, go
// on as the first would, chunk boundaries and all.
TEST(CInterface, PendingSamplesCarryAStreamToAnotherGate)
{
    const std::vector<std::int16_t> samples = signal(5000);
    const reference::StreamResult expected = reference::gateStream(samples, 0.8);
    for (const std::size_t cut : {0, 1, 511, 512, 700, 2047}) {
        const Gate first(specgate_gate_new(0.8, SPECGATE_UNIT_BEST));
        const std::vector<std::int16_t> head(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(cut));
        Gated gated;
        gated.samples.resize(cut / SPECGATE_BLOCK_SIZE * SPECGATE_BLOCK_SIZE);
        gated.peaks.resize(cut / SPECGATE_BLOCK_SIZE);
        ASSERT_EQ(specgate_gate_push(first.get(), head.data(), head.size(), gated.samples.data(), gated.peaks.data(),
                                     nullptr),
                  SPECGATE_OK);
        std::vector<std::int16_t> pending(SPECGATE_BLOCK_SIZE, -1);
        const std::size_t count = specgate_gate_pending_samples(first.get(), pending.data());
        ASSERT_EQ(count, cut % SPECGATE_BLOCK_SIZE);
        EXPECT_TRUE(std::equal(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count),
                               samples.begin() + static_cast<std::ptrdiff_t>(cut - count)));
        EXPECT_EQ(pending[count], -1);  // nothing written past them

        const Gate second(specgate_gate_new(0.8, SPECGATE_UNIT_BEST));
        ASSERT_EQ(specgate_gate_push(second.get(), pending.data(), count, nullptr, nullptr, nullptr), SPECGATE_OK);
        const std::vector<std::int16_t> rest(samples.begin() + static_cast<std::ptrdiff_t>(cut), samples.end());
        const Gated after = pushInChunks(second.get(), rest, {333});
        gated.samples.insert(gated.samples.end(), after.samples.begin(), after.samples.end());
        gated.peaks.insert(gated.peaks.end(), after.peaks.begin(), after.peaks.end());
        EXPECT_EQ(gated.samples, expected.samples) << "cut at " << cut;
        EXPECT_EQ(gated.peaks, expected.peaks) << "cut at " << cut;
    }
    EXPECT_EQ(specgate_gate_pending_samples(nullptr, nullptr), 0u);
}

// Every refusal of an argument says which one, and takes nothing.
TEST(CInterface, MisuseIsAStatusThatNamesTheArgument)
{
    const Gate gate(specgate_gate_new(1.0, SPECGATE_UNIT_BEST));
    const std::vector<std::int16_t> samples(600, 100);
    specgate_header_findings findings;
    specgate_header_findings_init(&findings);
    specgate_file_report report;
    specgate_file_report_init(&report);
    const unsigned char header[44] = {};
    char text[8];
    struct Case {
        std::function<specgate_status()> call;
        const char* message;
    };
    const std::vector<Case> cases = {
        // No room given, though a block completes.
        {[&] { return specgate_gate_push(gate.get(), samples.data(), samples.size(), nullptr, nullptr, nullptr); },
         "Invalid argument: gated or peaks is NULL, and a block completes"},
        {[&] { return specgate_gate_push(gate.get(), nullptr, 1, nullptr, nullptr, nullptr); },
         "Invalid argument: samples is NULL"},
        {[&] { return specgate_gate_push(nullptr, samples.data(), 1, nullptr, nullptr, nullptr); },
         "Invalid argument: gate is NULL"},
        {[&] { return specgate_gate_finish(nullptr, nullptr, nullptr, nullptr); }, "Invalid argument: gate is NULL"},
        {[&] { return specgate_gate_file(nullptr, "out.wav", nullptr, nullptr); }, "Invalid argument: input is NULL"},
        {[&] { return specgate_gate_file("in.wav", nullptr, nullptr, nullptr); }, "Invalid argument: output is NULL"},
        {[&] { return specgate_check_header(nullptr, 0, &findings); }, "Invalid argument: header is NULL"},
        {[&] { return specgate_check_header(header, 0, nullptr); }, "Invalid argument: findings is NULL"},
        {[&] { return specgate_header_warning(nullptr, "a.wav", 0, text, sizeof text, nullptr); },
         "Invalid argument: findings is NULL"},
        {[&] { return specgate_header_warning(&findings, nullptr, 0, text, sizeof text, nullptr); },
         "Invalid argument: input is NULL"},
        {[&] { return specgate_header_warning(&findings, "a.wav", 0, nullptr, sizeof text, nullptr); },
         "Invalid argument: text is NULL, and capacity is not 0"},
        {[&] { return specgate_report_warning(nullptr, nullptr, "a.wav", 0, text, sizeof text, nullptr); },
         "Invalid argument: report is NULL"},
        {[&] { return specgate_report_warning(&report, nullptr, nullptr, 0, text, sizeof text, nullptr); },
         "Invalid argument: input is NULL"},
        {[&] { return specgate_report_warning(&report, nullptr, "a.wav", 0, nullptr, 1, nullptr); },
         "Invalid argument: text is NULL, and capacity is not 0"},
        {[&] { return specgate_printable(nullptr, 3, text, sizeof text, nullptr); },
         "Invalid argument: text is NULL, and text_length is not 0"},
        {[&] { return specgate_printable("abc", 3, nullptr, 1, nullptr); },
         "Invalid argument: shown is NULL, and capacity is not 0"}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), SPECGATE_INVALID_ARGUMENT) << c.message;
        EXPECT_EQ(specgate_last_failure()->status, SPECGATE_INVALID_ARGUMENT);
        EXPECT_STREQ(specgate_last_failure()->message, c.message);
        EXPECT_STREQ(specgate_last_failure()->file, "");
    }
    EXPECT_EQ(specgate_gate_pending(gate.get()), 0u);  // nothing was taken
    // Fewer samples than a block need no room, until they are finished.
    EXPECT_EQ(specgate_gate_push(gate.get(), samples.data(), 100, nullptr, nullptr, nullptr), SPECGATE_OK);
    EXPECT_EQ(specgate_gate_pending(gate.get()), 100u);
    EXPECT_EQ(specgate_gate_finish(gate.get(), nullptr, nullptr, nullptr), SPECGATE_INVALID_ARGUMENT);
    EXPECT_STREQ(specgate_last_failure()->message, "Invalid argument: gated or peaks is NULL, and samples are pending");
    specgate_gate_free(nullptr);
}

// (A unit outside the enumeration would be undefined behaviour in C++, so
// the failures here are a unit this machine lacks, and a null gate.)
TEST(CInterface, UnitsAndTheLastFailureOfEachThread)
{
    EXPECT_TRUE(specgate_unit_available(SPECGATE_UNIT_BEST));
    EXPECT_TRUE(specgate_unit_available(SPECGATE_UNIT_PORTABLE));
    for (const specgate_unit unit : {SPECGATE_UNIT_SSE2, SPECGATE_UNIT_AVX2}) {
        if (!specgate_unit_available(unit)) {
            EXPECT_EQ(specgate_gate_new(1.0, unit), nullptr);
            EXPECT_EQ(specgate_last_failure()->status, SPECGATE_INVALID_ARGUMENT);
        }
    }

    specgate_failure seen{};
    std::thread([&] {
        EXPECT_EQ(specgate_last_failure()->status, SPECGATE_OK);  // before any failure of this thread
        EXPECT_EQ(specgate_gate_push(nullptr, nullptr, 0, nullptr, nullptr, nullptr), SPECGATE_INVALID_ARGUMENT);
        seen = *specgate_last_failure();
        // Asking about a unit is no failure: the last one stays.
        specgate_unit_available(SPECGATE_UNIT_AVX2);
        EXPECT_EQ(specgate_last_failure()->status, SPECGATE_INVALID_ARGUMENT);
    }).join();
    EXPECT_EQ(seen.status, SPECGATE_INVALID_ARGUMENT);
    EXPECT_EQ(seen.role, SPECGATE_NO_FILE);
    std::thread([] { EXPECT_EQ(specgate_last_failure()->status, SPECGATE_OK); }).join();
}

// The library that runs says which version it is, as text and as the
// number that the header's macros give.
TEST(CInterface, RunTimeVersionIsTheLibrarysOwn)
{
    EXPECT_STREQ(specgate_version(), SPECGATE_VERSION);  // project(VERSION) of CMakeLists.txt
    EXPECT_EQ(specgate_version_number(), SPECGATE_VERSION_NUMBER);
}

// Every failure's message begins with its status's fixed part (the parts
// themselves are held to the header's comments by the library's tests); a
// status of a later version has a text too.
TEST(CInterface, MessagesBeginWithTheStatusString)
{
    EXPECT_STREQ(specgate_status_string(SPECGATE_OK), "OK");
    EXPECT_STREQ(specgate_status_string(static_cast<specgate_status>(99)), "Unknown status");

    // The names, as the JavaScript package's codes.
    EXPECT_STREQ(specgate_status_name(SPECGATE_FILE_OPEN_ERROR), "FILE_OPEN_ERROR");
    EXPECT_STREQ(specgate_status_name(static_cast<specgate_status>(99)), "UNKNOWN");

    TempDir dir;
    writeFile(dir.path("short.wav"), "RIFF");
    writeFile(dir.path("in.wav"), wavFile(std::vector<std::int16_t>(100, 7)));
    specgate_file_options options;
    specgate_file_options_init(&options);
    // Each message names the input, even where the output is that file too.
    const struct {
        std::string input, output;
        specgate_status status;
    } cases[] = {
        {dir.path("missing.wav"), dir.path("out.wav"), SPECGATE_FILE_OPEN_ERROR},
        {dir.path("short.wav"), dir.path("out.wav"), SPECGATE_SHORT_HEADER},
        {dir.path("in.wav"), dir.path("in.wav"), SPECGATE_SAME_FILE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(specgate_gate_file(c.input.c_str(), c.output.c_str(), &options, nullptr), c.status) << c.input;
        EXPECT_EQ(specgate_last_failure()->status, c.status);
        EXPECT_EQ(specgate_last_failure()->message, std::string(specgate_status_string(c.status)) + ": " + c.input);
    }
    EXPECT_EQ(specgate_gate_push(nullptr, nullptr, 0, nullptr, nullptr, nullptr), SPECGATE_INVALID_ARGUMENT);
    EXPECT_EQ(std::string(specgate_last_failure()->message).rfind(specgate_status_string(SPECGATE_INVALID_ARGUMENT), 0),
              0u);
}

TEST(CInterface, UnitsByNameAndTheUnitAGateRunsOn)
{
    const std::vector<std::pair<specgate_unit, std::string>> names = {
        {SPECGATE_UNIT_BEST, "best"}, {SPECGATE_UNIT_PORTABLE, "portable"}, {SPECGATE_UNIT_SSE2, "sse2"},
        {SPECGATE_UNIT_AVX2, "avx2"}};
    for (const auto& [unit, name] : names)
        EXPECT_EQ(specgate_unit_name(unit), name);

    const specgate_unit best = specgate_best_unit();
    EXPECT_NE(best, SPECGATE_UNIT_BEST);
    EXPECT_TRUE(specgate_unit_available(best));
    // The best is the last of the units in order of speed that this machine has.
    for (const specgate_unit faster : {SPECGATE_UNIT_SSE2, SPECGATE_UNIT_AVX2}) {
        if (faster > best) {
            EXPECT_FALSE(specgate_unit_available(faster)) << specgate_unit_name(faster);
        }
    }
    for (const auto& [unit, name] : names) {
        if (!specgate_unit_available(unit))
            continue;
        const Gate gate(specgate_gate_new(1.0, unit));
        EXPECT_EQ(specgate_gate_unit(gate.get()), unit == SPECGATE_UNIT_BEST ? best : unit) << name;
    }
    EXPECT_EQ(specgate_gate_unit(nullptr), SPECGATE_UNIT_BEST);
}

// Through the interface: a size too small is refused before anything is
// opened, and the report is written only as far as its size goes.
TEST(CInterface, TheWholeFileCallHonoursTheSizes)
{
    TempDir dir;
    const std::string in = dir.path("in.wav");
    const std::string out = dir.path("out.wav");
    writeFile(in, wavFile(std::vector<std::int16_t>(1000, 3000)));
    specgate_file_events events;
    specgate_file_events_init(&events);
    specgate_file_options options;
    specgate_file_options_init(&options);
    options.events = &events;

    struct Case {
        const char* what;
        std::size_t* size;
        std::string message;
    };
    specgate_file_report report;
    specgate_file_report_init(&report);
    const std::vector<Case> tooSmall = {
        {"options", &options.size,
         "Invalid argument: specgate_file_options read as version 1.1's has redparam 0, not a normal number, and read "
         "as a later version's has size 0, less than"},
        {"events", &events.size, "Invalid argument: specgate_file_events.size is 0, less than"},
        {"report", &report.size, "Invalid argument: specgate_file_report.size is 0, less than"}};
    for (const Case& c : tooSmall) {
        const std::size_t size = *c.size;
        *c.size = 0;
        EXPECT_EQ(specgate_gate_file(in.c_str(), out.c_str(), &options, &report), SPECGATE_INVALID_ARGUMENT) << c.what;
        EXPECT_EQ(std::string(specgate_last_failure()->message).substr(0, c.message.size()), c.message);
        EXPECT_STREQ(specgate_last_failure()->file, "");
        EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
        *c.size = size;
    }

    struct {
        specgate_file_report known;
        long long after;
    } bigger{};
    specgate_file_report_init(&bigger.known);
    bigger.after = -5;
    ASSERT_EQ(specgate_gate_file(in.c_str(), out.c_str(), &options, &bigger.known), SPECGATE_OK);
    EXPECT_EQ(bigger.known.size, sizeof(specgate_file_report));
    EXPECT_EQ(bigger.known.blocks, 2);
    EXPECT_EQ(bigger.known.declared, 1000);
    EXPECT_EQ(bigger.after, -5);
}

// No options are the defaults, as specgate_file_options_init sets them.
TEST(CInterface, NoOptionsAreTheDefaults)
{
    TempDir dir;
    const std::string in = dir.path("in.wav");
    writeFile(in, wavFile(signal(3000)));
    specgate_file_options options;
    specgate_file_options_init(&options);
    specgate_file_report withOptions, without;
    specgate_file_report_init(&withOptions);
    specgate_file_report_init(&without);
    ASSERT_EQ(specgate_gate_file(in.c_str(), dir.path("defaults.wav").c_str(), &options, &withOptions), SPECGATE_OK);
    ASSERT_EQ(specgate_gate_file(in.c_str(), dir.path("none.wav").c_str(), nullptr, &without), SPECGATE_OK);
    EXPECT_TRUE(readFile(dir.path("none.wav")) == readFile(dir.path("defaults.wav")));
    EXPECT_EQ(without.blocks, withOptions.blocks);
    EXPECT_EQ(without.declared, 3000);
}

// Every value that atof gives the program is a redparam here too, gated as
// the arithmetic says by the whole-file call and the streaming gate: NaN,
// 0 and negatives clear nothing, infinity everything, and the peaks are
// those of any other redparam.
TEST(CInterface, EveryRedparamTheProgramTakes)
{
    TempDir dir;
    const std::string in = dir.path("in.wav");
    const std::string out = dir.path("out.wav");
    const std::vector<std::int16_t> samples = signal(3000);
    writeFile(in, wavFile(samples));
    const std::vector<double> peaks = reference::gateStream(samples, 1.0).peaks;
    for (const char* text : {"nan", "inf", "-inf", "0", "-0", "1e400", "1e-310", "-1"}) {
        SCOPED_TRACE(text);
        const double redparam = std::atof(text);
        const reference::StreamResult expected = reference::gateStream(samples, redparam);
        EXPECT_EQ(expected.samples, std::isinf(redparam) && redparam > 0 ? std::vector<std::int16_t>(samples.size())
                                                                          : samples);
        EXPECT_EQ(expected.peaks, peaks);
        specgate_file_options options;
        specgate_file_options_init(&options);
        options.redparam = redparam;
        ASSERT_EQ(specgate_gate_file(in.c_str(), out.c_str(), &options, nullptr), SPECGATE_OK)
            << specgate_last_failure()->message;
        EXPECT_EQ(decodeSamples(readFile(out).substr(44)), expected.samples);
        const Gate gate(specgate_gate_new(redparam, SPECGATE_UNIT_BEST));
        ASSERT_NE(gate, nullptr);
        const Gated gated = pushInChunks(gate.get(), samples, {700});
        EXPECT_EQ(gated.samples, expected.samples);
        EXPECT_EQ(gated.peaks, peaks);
    }
}

// A C++ exception that an event callback lets out, which would otherwise
// unwind through the C caller, comes back as a status with a message.
TEST(CInterface, NoExceptionCrossesTheInterface)
{
    TempDir dir;
    const std::string in = dir.path("in.wav");
    const std::string out = dir.path("out.wav");
    writeFile(in, wavFile(std::vector<std::int16_t>(1000, 3000)));
    struct Case {
        int (*block)(void*, double);
        specgate_status status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[](void*, double) -> int { throw std::runtime_error("the callback failed"); }, SPECGATE_INTERNAL_ERROR,
         "Internal error: the callback failed"},
        {[](void*, double) -> int { throw std::bad_alloc(); }, SPECGATE_OUT_OF_MEMORY, "Out of memory"},
        {[](void*, double) -> int { throw 42; }, SPECGATE_INTERNAL_ERROR,
         "Internal error: an exception of unknown type"}};
    for (const Case& c : cases) {
        specgate_file_events events;
        specgate_file_events_init(&events);
        events.block = c.block;
        specgate_file_options options;
        specgate_file_options_init(&options);
        options.events = &events;
        // An exception that reached the interface's noexcept guard would end
        // the process (std::terminate): in a child, the call returns.
        EXPECT_EXIT(std::_Exit(specgate_gate_file(in.c_str(), out.c_str(), &options, nullptr) == c.status ? 0 : 1),
                    testing::ExitedWithCode(0), "")
            << c.message;
        EXPECT_EQ(specgate_gate_file(in.c_str(), out.c_str(), &options, nullptr), c.status) << c.message;
        EXPECT_STREQ(specgate_last_failure()->message, c.message);
        EXPECT_STREQ(specgate_last_failure()->file, "");
    }
}

}  // namespace
