#include "errors.h"

std::string message(const Failure& failure)
{
    const std::string& name = failure.name;  // as given
    switch (failure.status) {
    case SPECGATE_OK:
        return "";
    case SPECGATE_FILE_OPEN_ERROR:
        return "File open error: " + name;
    case SPECGATE_SHORT_HEADER:
        return "Input is shorter than a WAV header: " + name;
    case SPECGATE_READ_ERROR:
        return "Read error: " + name;
    case SPECGATE_WRITE_ERROR:
        return "Write error: " + name;
    case SPECGATE_SAME_FILE:
        return "Input and output are the same file: " + name;
    case SPECGATE_OUTPUT_IS_PEAK_OUTPUT:
        return "Output and standard output are the same file: " + name;
    case SPECGATE_INPUT_IS_PEAK_OUTPUT:
        return "Input and standard output are the same file: " + name;
    case SPECGATE_OUTPUT_BUSY:
        return "Output is being written by another run: " + name;
    case SPECGATE_OUT_OF_MEMORY:
        return "out of memory";
    case SPECGATE_INVALID_ARGUMENT:
        return "Invalid argument" + (name.empty() ? std::string() : ": " + name);
    case SPECGATE_STOPPED:
        return "Stopped";
    }
    return "";
}
