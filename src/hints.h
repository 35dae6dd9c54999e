#pragma once

#include "wavfile.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Warnings for what is almost certainly a mistake: a header that is not the
// canonical one, a file shorter than its header says, a redparam that is not
// a number, ignored arguments, clipped samples. They go only to a person at a
// terminal: a script sees the same bytes, messages and exit status with or
// without them.
class Hints {
public:
    // Silent when `to` is null.
    explicit Hints(std::FILE* to = nullptr) : to(to) {}
    bool shown() const { return to != nullptr; }

    // What main was given beyond the two file names.
    void arguments(int argc, char* argv[]) const;
    // The header's fields and its data size against what the file holds.
    void header(const std::string& inName, const WAVFile& input) const;
    // After the last block.
    void missingSamples(const std::string& inName, std::int32_t declared, std::int64_t missing) const;
    void clippedSamples(std::int64_t clipped, std::int32_t total) const;

private:
    void say(const std::string& text) const;

    std::FILE* to;
};

// Text from outside (a name, an argument, header bytes) made safe to show on
// a terminal: control characters are written as \xNN, so that none can move
// the cursor or retitle the window.
std::string printable(const std::string& text);
