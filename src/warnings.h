#pragma once

#include "specgate.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace specgate {

// Warnings for what is almost certainly a mistake: a header that is not the
// canonical one, a file shorter than its header says, a redparam that is not
// a number, ignored arguments, an output name that looks like an option,
// clipped samples, and why a file could not be opened. They go only to a
// person at a terminal: a script sees the same bytes, messages and exit
// status with or without them.
class Warnings {
public:
    // Silent when `to` is null.
    explicit Warnings(std::FILE* to = nullptr) : to(to) {}
    bool shown() const { return to != nullptr; }

    // What main was given beside the input's name.
    void arguments(int argc, char* argv[]) const;
    // The header's fields and its data size against what the file holds
    // (samplesInFile: -1 for a pipe or a device).
    void header(const std::string& inName, const unsigned char* header, long long samplesInFile) const;
    // After the last block: samples the input did not supply, of those the
    // header declared, beyond what was already said at the start.
    void missingSamples(const std::string& inName, const specgate_file_report& report,
                        long long samplesInFile) const;
    void clippedSamples(const specgate_file_report& report) const;
    // Why a file named in a failure could not be opened.
    void openFailure(const specgate_failure& failure) const;

private:
    void say(const std::string& text) const;

    std::FILE* to;
};

// Text from outside (a name, an argument) made safe to show on a terminal:
// control characters (C0, DEL, and C1 as a byte or as UTF-8 spells them),
// and bytes that are no UTF-8, are written as \xNN, so that none can move the
// cursor or retitle the window.
std::string printable(const std::string& text);
// Bytes that are not text (a header's ids): every byte outside printable
// ASCII is written as \xNN.
std::string printableBytes(const std::string& bytes);

}  // namespace specgate
