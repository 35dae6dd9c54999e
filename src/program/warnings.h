#pragma once

#include "specgate.h"

#include <cstdio>
#include <string>

namespace specgate_program {

// Warnings for what is almost certainly a mistake: a header that is not the
// canonical one, a file shorter than its header says, a redparam that is not
// a number or that clears nothing or everything, ignored arguments, an
// output name that looks like an option, clipped samples, and why a file
// could not be opened. They go to a person at a terminal, and to a script
// that asks for them (warningsStream): another script sees the same bytes,
// messages and exit status with or without them. The header's and the run's are the
// library's words (the file events' warning event), the same as every
// client of it gives; the rest are the program's own.
class Warnings {
public:
    // Silent when `to` is null.
    explicit Warnings(std::FILE* to = nullptr) : to(to) {}
    bool enabled() const { return to != nullptr; }

    // What main was given beside the input's name.
    void arguments(int argc, char* argv[]) const;
    // One of the library's warnings, about the header or the end of a run.
    void library(const char* text) const { say(text); }
    // Why a file named in a failure could not be opened or written: the
    // system's reason.
    void failureReason(const specgate_failure& failure) const;
    // Why a peak line could not be written: errno's reason.
    void standardOutputReason(int error) const;

private:
    void say(const std::string& text) const;

    std::FILE* to;
};

// Where a run's warnings go: standard error when it is a terminal, or when
// SPECGATE_WARNINGS is 1 (a script that keeps them in its log); else null.
std::FILE* warningsStream();

// Whether text reads whole as a number, as redparam: not empty, and no
// text after the number.
bool readsWholeAsNumber(const char* text);

// Text from outside (a name, an argument) made safe to show on a terminal,
// as the library shows it (specgate_printable): control characters, and
// bytes that are no well-formed UTF-8, are written as \xNN, so that none
// can move the cursor or retitle the window.
std::string printable(const std::string& text);

}  // namespace specgate_program
