#include "errors.h"

#include <cstdio>

namespace specgate {

const char* statusText(specgate_status status)
{
    switch (status) {
    case SPECGATE_OK:
        return "OK";
    case SPECGATE_FILE_OPEN_ERROR:
        return "File open error";
    case SPECGATE_SHORT_HEADER:
        return "Input is shorter than a WAV header";
    case SPECGATE_READ_ERROR:
        return "Read error";
    case SPECGATE_WRITE_ERROR:
        return "Write error";
    case SPECGATE_SAME_FILE:
        return "Input and output are the same file";
    case SPECGATE_OUTPUT_IS_PEAK_OUTPUT:
        return "Output and standard output are the same file";
    case SPECGATE_INPUT_IS_PEAK_OUTPUT:
        return "Input and standard output are the same file";
    case SPECGATE_OUTPUT_BUSY:
        return "Output is being written by another run";
    case SPECGATE_OUT_OF_MEMORY:
        return "Out of memory";
    case SPECGATE_INVALID_ARGUMENT:
        return "Invalid argument";
    case SPECGATE_STOPPED:
        return "Stopped";
    case SPECGATE_INPUT_BUSY:
        return "Input is being written by another run";
    case SPECGATE_INTERNAL_ERROR:
        return "Internal error";
    case SPECGATE_STATUS_MAX_ENUM:
        break;
    }
    return "Unknown status";
}

std::string message(const Failure& failure)
{
    const std::string text = statusText(failure.status);
    switch (failure.status) {
    case SPECGATE_OK:
        return "";
    case SPECGATE_FILE_OPEN_ERROR:
    case SPECGATE_SHORT_HEADER:
    case SPECGATE_READ_ERROR:
    case SPECGATE_WRITE_ERROR:
    case SPECGATE_SAME_FILE:
    case SPECGATE_OUTPUT_IS_PEAK_OUTPUT:
    case SPECGATE_INPUT_IS_PEAK_OUTPUT:
    case SPECGATE_OUTPUT_BUSY:
    case SPECGATE_INPUT_BUSY:
        return text + ": " + failure.file;  // even an empty name, as the user gave it
    case SPECGATE_OUT_OF_MEMORY:
    case SPECGATE_INVALID_ARGUMENT:
    case SPECGATE_STOPPED:
    case SPECGATE_INTERNAL_ERROR:
    case SPECGATE_STATUS_MAX_ENUM:
        break;
    }
    return failure.detail.empty() ? text : text + ": " + failure.detail;
}

std::string decimal(long long n)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", n);
    return digits;
}

}  // namespace specgate
