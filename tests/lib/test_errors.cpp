// A failure's message (errors.h): the status's fixed part, then the file's
// name, exactly as the user gave it, for a failure about a file, or the
// detail, if any, for the others.

#include "errors.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace specgate_internal;

namespace {

TEST(Errors, MessagesNameTheFileOrTellTheDetail)
{
    const struct {
        Failure failure;
        std::string message;
    } cases[] = {
        {{SPECGATE_FILE_OPEN_ERROR, "in.wav", SPECGATE_INPUT, 2}, "File open error: in.wav"},
        // The name as given, even empty or with spaces; a detail is not shown.
        {{SPECGATE_FILE_OPEN_ERROR, "", SPECGATE_INPUT}, "File open error: "},
        {{SPECGATE_WRITE_ERROR, " out put.wav ", SPECGATE_OUTPUT, 28, "no space"}, "Write error:  out put.wav "},
        {{SPECGATE_SHORT_HEADER, "-", SPECGATE_INPUT}, "Input is shorter than a WAV header: -"},
        {{SPECGATE_READ_ERROR, "standard input", SPECGATE_INPUT, 5}, "Read error: standard input"},
        {{SPECGATE_SAME_FILE, "b.wav", SPECGATE_OUTPUT}, "Input and output are the same file: b.wav"},
        {{SPECGATE_OUTPUT_IS_PEAK_OUTPUT, "p", SPECGATE_OUTPUT}, "Output and standard output are the same file: p"},
        {{SPECGATE_INPUT_IS_PEAK_OUTPUT, "q", SPECGATE_INPUT}, "Input and standard output are the same file: q"},
        {{SPECGATE_OUTPUT_BUSY, "o.wav", SPECGATE_OUTPUT}, "Output is being written by another run: o.wav"},
        {{SPECGATE_INPUT_BUSY, "i.wav", SPECGATE_INPUT}, "Input is being written by another run: i.wav"},
        // No file: the detail after the fixed part, and nothing when there is none.
        {{SPECGATE_INVALID_ARGUMENT, "", SPECGATE_NO_FILE, 0, "unknown vector unit: 7"},
         "Invalid argument: unknown vector unit: 7"},
        {{SPECGATE_INVALID_ARGUMENT}, "Invalid argument"},
        {{SPECGATE_INTERNAL_ERROR, "ignored.wav", SPECGATE_NO_FILE, 0, "the callback failed"},
         "Internal error: the callback failed"},
        {{SPECGATE_OUT_OF_MEMORY}, "Out of memory"},
        {{SPECGATE_STOPPED}, "Stopped"},
        {{SPECGATE_OK, "in.wav", SPECGATE_INPUT, 0, "detail"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message(c.failure), c.message) << "status " << c.failure.status;
}

TEST(Errors, DecimalIsEveryDigitAndTheSign)
{
    const struct {
        long long n;
        std::string text;
    } cases[] = {{0, "0"}, {7, "7"}, {-1, "-1"}, {4096, "4096"}, {2147483648LL, "2147483648"},
                 {LLONG_MAX, "9223372036854775807"}, {LLONG_MIN, "-9223372036854775808"}};
    for (const auto& c : cases)
        EXPECT_EQ(decimal(c.n), c.text);
}

}  // namespace
