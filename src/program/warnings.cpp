#include "warnings.h"

#include "warnings/quoted.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace specgate_program {

namespace {

// A word in quotes is escaped with the rest of its line (say).
using specgate_internal::inQuotes;

// One of the library's texts as a string: asked for its length first, then
// written.
template <typename Wording>
std::string libraryText(Wording wording)
{
    std::size_t length = 0;
    if (wording(nullptr, 0, &length) != SPECGATE_OK || length == 0)
        return {};
    std::string text(length + 1, '\0');
    wording(text.data(), text.size(), &length);
    text.resize(length);
    return text;
}

}  // namespace

bool readsWholeAsNumber(const char* text)
{
    char* end = nullptr;
    std::strtod(text, &end);
    return *text != '\0' && *end == '\0';
}

std::string printable(const std::string& text)
{
    return libraryText([&](char* shown, std::size_t capacity, std::size_t* length) {
        return specgate_printable(text.data(), text.size(), shown, capacity, length);
    });
}

void Warnings::say(const std::string& text) const
{
    if (to == nullptr)
        return;
    std::fputs(("specgate: warning: " + printable(text) + "\n").c_str(), to);
    std::fflush(to);
}

void Warnings::arguments(int argc, char* argv[]) const
{
    if (argc > 2 && argv[2][0] == '-')
        say("the output name " + inQuotes(argv[2]) +
            " starts with '-': it is taken as a file name (specgate has no options beside --help and --version)");
    if (argc > 3 && !readsWholeAsNumber(argv[3])) {
        char number[32];
        const auto numberEnd = std::to_chars(number, number + sizeof number, std::strtod(argv[3], nullptr)).ptr;
        say("redparam " + inQuotes(argv[3]) + " is not a number; it was read as " + std::string(number, numberEnd));
    }
    if (argc > 4) {
        std::string ignored;
        for (int i = 4; i < argc && i < 7; ++i)
            ignored.append(" ").append(inQuotes(argv[i]));
        if (argc > 7)
            ignored += " ...";
        say(std::to_string(argc - 4) + (argc == 5 ? " argument" : " arguments") +
            " after redparam ignored:" + ignored);
    }
}

void Warnings::standardOutputReason(int error) const
{
    say(std::string("standard output could not be written: ") + std::strerror(error));
}

void Warnings::failureReason(const specgate_failure& failure) const
{
    if (failure.system_error == 0)
        return;
    const bool input = failure.role == SPECGATE_INPUT;
    if (failure.status == SPECGATE_WRITE_ERROR) {
        say("the output " + inQuotes(failure.file) + " could not be written: " + std::strerror(failure.system_error));
        return;
    }
    if (failure.status != SPECGATE_FILE_OPEN_ERROR)
        return;
    // `specgate - out.wav`, as other tools read standard input.
    const std::string hint = input && std::strcmp(failure.file, "-") == 0
                                 ? "; to read standard input, name it /dev/stdin (specgate /dev/stdin out.wav < in.wav)"
                                 : "";
    say((input ? "the input " : "the output ") + inQuotes(failure.file) +
        " could not be opened: " + std::strerror(failure.system_error) + hint);
}

}  // namespace specgate_program
