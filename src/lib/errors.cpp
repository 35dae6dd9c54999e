/*
 * Turns status codes, failures and numbers into text. One table holds the facts of each status; a
 * linear search by code serves both the bare status text and the full failure message, so a code
 * without a row still gets a fallback wording. The number formatters are independent of the table.
 */
#include "errors.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace specgate_internal {

// The last field decides what message() appends: the file name when true, the detail when false.
// The bound is explicit, so a new row needs it raised too.
const StatusFacts statusFacts[14] = {
    {SPECGATE_OK, "OK", "OK", false},
    {SPECGATE_FILE_OPEN_ERROR, "FILE_OPEN_ERROR", "File open error", true},
    {SPECGATE_SHORT_HEADER, "SHORT_HEADER", "Input is shorter than a WAV header", true},
    {SPECGATE_READ_ERROR, "READ_ERROR", "Read error", true},
    {SPECGATE_WRITE_ERROR, "WRITE_ERROR", "Write error", true},
    {SPECGATE_SAME_FILE, "SAME_FILE", "Input and output are the same file", true},
    {SPECGATE_OUTPUT_IS_PEAK_OUTPUT, "OUTPUT_IS_PEAK_OUTPUT", "Output and standard output are the same file", true},
    {SPECGATE_INPUT_IS_PEAK_OUTPUT, "INPUT_IS_PEAK_OUTPUT", "Input and standard output are the same file", true},
    {SPECGATE_OUTPUT_BUSY, "OUTPUT_BUSY", "Output is being written by another run", true},
    {SPECGATE_OUT_OF_MEMORY, "OUT_OF_MEMORY", "Out of memory", false},
    {SPECGATE_INVALID_ARGUMENT, "INVALID_ARGUMENT", "Invalid argument", false},
    {SPECGATE_STOPPED, "STOPPED", "Stopped", false},
    {SPECGATE_INPUT_BUSY, "INPUT_BUSY", "Input is being written by another run", true},
    {SPECGATE_INTERNAL_ERROR, "INTERNAL_ERROR", "Internal error", false},
};

const StatusFacts* factsOf(specgate_status status)
{
    for (const StatusFacts& facts : statusFacts) {
        if (facts.status == status)
            return &facts;
    }
    return nullptr;
}

const char* statusText(specgate_status status)
{
    const StatusFacts* facts = factsOf(status);
    return facts != nullptr ? facts->text : "Unknown status";
}

std::string message(const Failure& failure)
{
    if (failure.status == SPECGATE_OK)
        return "";
    // Null for a code without a row: the text is then "Unknown status", and a detail may still
    // follow it.
    const StatusFacts* facts = factsOf(failure.status);
    const std::string text = facts != nullptr ? facts->text : statusText(failure.status);
    if (facts != nullptr && facts->namesFile)
        return text + ": " + failure.file;  // even an empty name, as the user gave it
    return failure.detail.empty() ? text : text + ": " + failure.detail;
}

std::string decimal(long long n)
{
    // The longest value, -9223372036854775808, takes 20 characters and the terminator.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", n);
    return digits;
}

std::string unsignedDecimal(unsigned long long n)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%llu", n);
    return digits;
}

// (Not std::to_chars, which the WebAssembly build's C++ library lacks for
// doubles.) 17 significant digits always read back; a NaN never does,
// and is "nan" or "-nan" in any precision.
std::string shortestDecimal(double x)
{
    char digits[32];
    for (int precision = 1; precision < 17; ++precision) {
        std::snprintf(digits, sizeof digits, "%.*g", precision, x);
        // The first precision that reads back wins, so 0.1 stops at one digit, and 100 becomes
        // "1e+02", since %g turns to an exponent once it reaches the precision.
        if (std::isnan(x) || std::strtod(digits, nullptr) == x)
            return digits;
    }
    // Reached by values such as 0.1 + 0.2, which needs all 17 digits: 0.30000000000000004.
    std::snprintf(digits, sizeof digits, "%.17g", x);
    return digits;
}

}  // namespace specgate_internal
