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

// "standard output" when printing the peak lines failed.
struct WriteError {
    std::string name;
};
