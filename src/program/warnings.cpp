#include "warnings.h"

#include "warnings/quoted.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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
    // One byte more than the text's length is offered as capacity, and the resize below cuts it
    // off again.
    std::string text(length + 1, '\0');
    wording(text.data(), text.size(), &length);
    text.resize(length);
    return text;
}

// A number as the warnings write it: the shortest form that reads back as it.
std::string shortest(double number)
{
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, number).ptr};
}

// What a redparam does that is almost certainly not meant: clear no bin at
// all, or every one. The largest magnitude that a block can have is 512,
// that of 512 samples of -32,768 (each -1) at bin 0.
std::string unlikelyEffect(double redparam)
{
    const double threshold = 10.0 * redparam;
    const std::string is = "the threshold, 10 x redparam, is " + shortest(threshold);
    if (!(threshold > 0.0))
        return "clears nothing: " + is + ", and no magnitude is below it; the samples come out as they went in";
    if (threshold > 512.0)
        return "clears everything: " + is + ", above 512, the largest magnitude that a block of 16-bit samples "
                                            "has; every sample comes out as 0";
    return "";
}

}  // namespace

std::FILE* warningsStream()
{
    const char* asked = std::getenv("SPECGATE_WARNINGS");
    const bool always = asked != nullptr && std::strcmp(asked, "1") == 0;
    return always || isatty(STDERR_FILENO) ? stderr : nullptr;
}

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
    // The newline is added after the escaping, which would otherwise turn it into visible text
    // too.
    std::fputs(("specgate: warning: " + printable(text) + "\n").c_str(), to);
    std::fflush(to);
}

void Warnings::arguments(int argc, char* argv[]) const
{
    if (argc > 2 && argv[2][0] == '-')
        say("the output name " + inQuotes(argv[2]) + " starts with '-': it is taken as a file name (specgate has "
                                                     "no options beside --help, --version and --check)");
    if (argc > 3) {
        const double redparam = std::atof(argv[3]);  // as the run reads it
        const std::string effect = unlikelyEffect(redparam);
        if (!readsWholeAsNumber(argv[3]))
            say("redparam " + inQuotes(argv[3]) + " is not a number; it was read as " + shortest(redparam) +
                (effect.empty() ? "" : ", which " + effect));
        else if (!effect.empty())
            say("redparam " + inQuotes(argv[3]) + " " + effect);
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
