#pragma once

#include <string>

// Failures that main turns into messages. Each holds the name the user gave,
// exactly as it was passed on the command line.

struct FileOpenError {
    std::string name;
};

struct ShortHeaderError {
    std::string name;
};

struct SameFileError {
    std::string name;
};

// The output names the file that standard output already writes to.
struct SameAsStandardOutputError {
    std::string name;
};

// A read of the input failed for another reason than its end.
struct ReadError {
    std::string name;
};

// "standard output" when printing the peak lines failed.
struct WriteError {
    std::string name;
};
