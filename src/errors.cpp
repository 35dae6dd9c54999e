/*
 * Maps a failure's status to a one-line message, followed by the failure's name in the cases that
 * have one to show.
 */
#include "errors.h"

std::string message(const Failure& failure)
{
    switch (failure.status) {
    case SPECGATE_OK:
        return "";
    case SPECGATE_FILE_OPEN_ERROR:
        return "File open error: " + failure.name;
    case SPECGATE_SHORT_HEADER:
        return "Input is shorter than a WAV header: " + failure.name;
    case SPECGATE_READ_ERROR:
        return "Read error: " + failure.name;
    case SPECGATE_WRITE_ERROR:
        return "Write error: " + failure.name;
    case SPECGATE_SAME_FILE:
        return "Input and output are the same file: " + failure.name;
    case SPECGATE_OUTPUT_IS_PEAK_OUTPUT:
        return "Output and standard output are the same file: " + failure.name;
    case SPECGATE_INPUT_IS_PEAK_OUTPUT:
        return "Input and standard output are the same file: " + failure.name;
    case SPECGATE_OUTPUT_BUSY:
        return "Output is being written by another run: " + failure.name;
    case SPECGATE_OUT_OF_MEMORY:
        return "out of memory";
    case SPECGATE_INVALID_ARGUMENT:
        // The name is optional here: a name of x gives "Invalid argument: x", while an empty name
        // also drops the colon, so that the text does not end in one.
        return "Invalid argument" + (failure.name.empty() ? std::string() : ": " + failure.name);
    case SPECGATE_STOPPED:
        return "Stopped";
    case SPECGATE_INPUT_BUSY:
        return "Input is being written by another run: " + failure.name;
    }
    // A status that matches no case gives the same empty text as SPECGATE_OK.
    return "";
}
