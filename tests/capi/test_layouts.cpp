// The whole-file options of each layout (specgate.cpp, optionsLayout):
// version 1.1's, which began with redparam, and the later ones, which begin
// with a size, told apart by their first bytes. On 64-bit targets a size is
// all of 1.1's redparam; on 32-bit ones (i686, under qemu in CI) only its
// low half, so that some options read both ways there: those are refused,
// naming both readings, as are options that read neither way.

#include "fixtures.h"
#include "specgate.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

// Version 1.1's structs, as abi/specgate_1_1.h has them.
struct OptionsOfVersion1_1 {
    double redparam;
    specgate_unit unit;
    int peak_output;
    int count_clipped;
    const void* events;
};
struct ReportOfVersion1_1 {
    long long blocks, declared, missing, clipped;
};

// Where a size is only the low half of 1.1's redparam.
constexpr bool sizeIsHalfARedparam = sizeof(std::size_t) < sizeof(double);

double fromBits(std::uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// What a whole-file call came to.
struct Outcome {
    specgate_status status;
    std::string message;
    bool wroteOutput;
    std::string output;
    long long blocks;
    long long clipped;
    int blockEvents;  // of the call with today's layout, which has them
};

class Layouts : public ::testing::Test {
protected:
    void SetUp() override { writeFile(in, wavFile(noise(3000, 30000, 3))); }

    Outcome runToday(double redparam, specgate_unit unit)
    {
        std::filesystem::remove(out);
        int blockEvents = 0;
        specgate_file_events events;
        specgate_file_events_init(&events);
        events.context = &blockEvents;
        events.block = [](void* context, double) {
            ++*static_cast<int*>(context);
            return 0;
        };
        specgate_file_options options;
        specgate_file_options_init(&options);
        options.redparam = redparam;
        options.unit = unit;
        options.count_clipped = 1;
        options.events = &events;
        specgate_file_report report;
        specgate_file_report_init(&report);
        const specgate_status status = specgate_gate_file(in.c_str(), out.c_str(), &options, &report);
        return finished(status, report.blocks, report.clipped, blockEvents);
    }

    Outcome runVersion1_1(double redparam, specgate_unit unit)
    {
        std::filesystem::remove(out);
        const OptionsOfVersion1_1 options{redparam, unit, -1, 1, nullptr};
        ReportOfVersion1_1 report{-1, -1, -1, -1};
        const specgate_status status =
            specgate_gate_file(in.c_str(), out.c_str(), reinterpret_cast<const specgate_file_options*>(&options),
                               reinterpret_cast<specgate_file_report*>(&report));
        if (status == SPECGATE_OK) {
            EXPECT_EQ(report.declared, 3000);
            EXPECT_EQ(report.missing, 0);
        }
        return finished(status, report.blocks, report.clipped, 0);
    }

    Outcome finished(specgate_status status, long long blocks, long long clipped, int blockEvents)
    {
        const bool wrote = std::filesystem::exists(out);
        return {status, specgate_last_failure()->message, wrote, wrote ? readFile(out) : "", blocks, clipped,
                blockEvents};
    }

    TempDir dir;
    const std::string in = dir.path("in.wav");
    const std::string out = dir.path("out.wav");
};

const specgate_unit units[] = {SPECGATE_UNIT_BEST, SPECGATE_UNIT_PORTABLE, SPECGATE_UNIT_SSE2, SPECGATE_UNIT_AVX2};

// A program built against 1.1 gets what the same options give today, on
// every one of 1.1's units (refused alike where this machine lacks one)
// and for normal redparams of every sign and size.
TEST_F(Layouts, Version1_1OptionsRunAsTodaysOnEveryUnit)
{
    const double redparams[] = {1.0, 1.0000000000000002, 0.1, 2.5e-300, DBL_MIN, 7.5, 1e9, -1.0};
    for (const specgate_unit unit : units) {
        for (const double redparam : redparams) {
            const Outcome old = runVersion1_1(redparam, unit);
            const Outcome now = runToday(redparam, unit);
            const std::string what = std::string(specgate_unit_name(unit)) + " " + std::to_string(redparam);
            EXPECT_EQ(old.status, specgate_unit_available(unit) ? SPECGATE_OK : SPECGATE_INVALID_ARGUMENT) << what;
            EXPECT_EQ(old.status, now.status) << what;
            EXPECT_EQ(old.message, now.message) << what;
            EXPECT_TRUE(old.output == now.output) << what;
            if (old.status == SPECGATE_OK) {
                EXPECT_EQ(old.blocks, now.blocks) << what;
                EXPECT_EQ(old.clipped, now.clipped) << what;
            }
        }
    }
}

// 1.1's redparams that are not normal numbers (a size, read as 1.1's
// redparam, is one), and a unit 1.1 does not have: refused, telling what
// each reading of the bytes found, the size as the unsigned number it is.
TEST_F(Layouts, Version1_1OptionsOfNoLayoutAreRefusedNamingBothReadings)
{
    struct Case {
        double redparam;
        specgate_unit unit;
        const char* version1_1;  // what the reading as 1.1's found
        const char* size64;      // what the reading as a later version's found, on 64-bit targets
        const char* size32;      // on 32-bit ones
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {0.0, SPECGATE_UNIT_BEST, "redparam 0, not a normal number", "0, less than 40", "0, less than 28"},
        {-0.0, SPECGATE_UNIT_PORTABLE, "redparam -0, not a normal number", "9223372036854775808, more than 4096",
         "0, less than 28"},
        {nan, SPECGATE_UNIT_SSE2, "redparam nan, not a normal number", "9221120237041090560, more than 4096",
         "0, less than 28"},
        {inf, SPECGATE_UNIT_AVX2, "redparam inf, not a normal number", "9218868437227405312, more than 4096",
         "0, less than 28"},
        {-inf, SPECGATE_UNIT_BEST, "redparam -inf, not a normal number", "18442240474082181120, more than 4096",
         "0, less than 28"},
        {1e-310, SPECGATE_UNIT_PORTABLE, "redparam 1e-310, not a normal number", "20240225330731, more than 4096",
         "2339431979, more than 4096"},
        {DBL_TRUE_MIN, SPECGATE_UNIT_AVX2, "redparam 5e-324, not a normal number", "1, less than 40",
         "1, less than 28"},
        {0.5, static_cast<specgate_unit>(7), "unit 7, not one of 1.1's", "4602678819172646912, more than 4096",
         "0, less than 28"}};
    for (const Case& c : cases) {
        const Outcome old = runVersion1_1(c.redparam, c.unit);
        EXPECT_EQ(old.status, SPECGATE_INVALID_ARGUMENT) << c.version1_1;
        EXPECT_EQ(old.message, std::string("Invalid argument: specgate_file_options read as version 1.1's has ") +
                                   c.version1_1 + ", and read as a later version's has size " +
                                   (sizeIsHalfARedparam ? c.size32 : c.size64));
        EXPECT_FALSE(old.wroteOutput) << c.version1_1;
    }
}

// On 32-bit targets, options whose first 12 bytes read both as 1.1's and as
// a later version's: a later redparam whose high half is one of 1.1's units
// and whose low half makes 1.1's redparam normal, and a 1.1 redparam whose
// low half is a size from the first sized layout's (28) to 4096. Refused
// there, never run as the other layout; on 64-bit targets, and beyond those
// bounds, each is run as what it is.
TEST_F(Layouts, OptionsThatReadBothWaysAreRefused)
{
    const std::string cannotTell = "Invalid argument: specgate_file_options can be version 1.1's, with redparam ";
    struct Later {
        std::uint64_t redparamBits;
        std::string refusedOn32;  // "" where it runs there too
    };
    const std::vector<Later> later = {
        {0x0000000140000000, cannotTell + "2.0000000000000124 and unit portable, or a later version's, with size 28 "
                                          "and redparam 2.6524947387e-314, and the library cannot tell which"},
        {0x000000003ff00000, cannotTell + "1.0000000000000062 and unit best, or a later version's, with size 28 and "
                                          "redparam 5.299808824e-315, and the library cannot tell which"},
        // 1.1's redparam subnormal, or its unit no unit: a later layout's.
        {0x0000000000000000, ""},                        // 0
        {0x00000000000007e8, ""},                        // 1e-320
        {0x0000000400000000, ""},                        // 8.487983164e-314, the least with a high half of 4
        {0xbff0000000000000, ""},                        // -1
        {0x7ff8000000000000, ""},                        // NaN
        {0x7ff0000000000000, ""}};                       // infinity
    for (const Later& c : later) {
        const Outcome now = runToday(fromBits(c.redparamBits), SPECGATE_UNIT_BEST);
        const std::string what = "later redparam " + std::to_string(c.redparamBits);
        if (sizeIsHalfARedparam && !c.refusedOn32.empty()) {
            EXPECT_EQ(now.status, SPECGATE_INVALID_ARGUMENT) << what;
            EXPECT_EQ(now.message, c.refusedOn32);
            EXPECT_FALSE(now.wroteOutput) << what;
            EXPECT_EQ(now.blockEvents, 0) << what;
        } else {
            EXPECT_EQ(now.status, SPECGATE_OK) << what << ": " << now.message;
            EXPECT_EQ(now.blocks, 6) << what;
            EXPECT_EQ(now.blockEvents, 6) << what;
        }
    }

    struct Old {
        std::uint32_t lowHalf;  // of the redparam 1 + lowHalf x 2^-52
        std::string refusedOn32;
    };
    const std::vector<Old> old = {
        {27, ""},
        {28, cannotTell + "1.0000000000000062 and unit sse2, or a later version's, with size 28 and redparam "
                          "4.7739724643e-314, and the library cannot tell which"},
        {4096, cannotTell + "1.0000000000009095 and unit sse2, or a later version's, with size 4096 and redparam "
                            "4.7739724643e-314, and the library cannot tell which"},
        {4097, ""}};
    for (const Old& c : old) {
        const double redparam = fromBits(0x3ff0000000000000 | c.lowHalf);
        const Outcome was = runVersion1_1(redparam, SPECGATE_UNIT_SSE2);
        const std::string what = "1.1 redparam of low half " + std::to_string(c.lowHalf);
        if (sizeIsHalfARedparam && !c.refusedOn32.empty()) {
            EXPECT_EQ(was.status, SPECGATE_INVALID_ARGUMENT) << what;
            EXPECT_EQ(was.message, c.refusedOn32);
            EXPECT_FALSE(was.wroteOutput) << what;
        } else {
            const Outcome now = runToday(redparam, SPECGATE_UNIT_SSE2);
            EXPECT_EQ(was.status, now.status) << what;
            EXPECT_EQ(was.message, now.message) << what;
            EXPECT_TRUE(was.output == now.output) << what;
        }
    }
}

}  // namespace
