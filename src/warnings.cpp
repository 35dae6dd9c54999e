#include "warnings.h"

#include "littleendian.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace specgate {

namespace {

// In single quotes, built by appending (GCC 12 warns, wrongly, of "'" + text).
std::string inQuotes(std::string word)
{
    word.insert(word.begin(), '\'');
    word.push_back('\'');
    return word;
}

std::string quoted(const std::string& text)
{
    return inQuotes(printable(text));
}

std::string hex(std::uint32_t v)
{
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, v, 16).ptr;
    return "0x" + std::string(text, end);
}

std::string escaped(unsigned char c)
{
    const char* digits = "0123456789abcdef";
    return {'\\', 'x', digits[c >> 4], digits[c & 15]};
}

// A copy-and-paste form of the input's name for a conversion command: quoted
// for the shell, with ./ before a name that a command would take for an
// option; or a placeholder where the name would not survive a terminal, or
// names a pipe or a device, which cannot be read a second time.
std::string shellWord(const std::string& name, long long samplesInFile)
{
    if (printable(name) != name || samplesInFile < 0)
        return "INPUT.wav";
    std::string word = "'";
    if (name.front() == '-')
        word += "./";
    for (char c : name)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// The sizes that producers write when they stream to a pipe and cannot go
// back to fill in the length: sox and espeak-ng 0x7ffff000, arecord
// 0x80000000 (0x7fffffff in some versions), ffmpeg 0xffffffff.
bool isStreamingSize(std::uint32_t size)
{
    return size == 0x7ffff000u || size == 0x7fffffffu || size == 0x80000000u || size == 0xffffffffu;
}

// Commands that write a canonical copy, for the channels and rate the
// header gives (0 where its fmt chunk is not where it belongs). Each was
// checked to write a 44-byte header: ffmpeg writes an extensible one for
// more than two channels unless told -ac 2, and above 48 kHz in any case;
// sox for more than two channels unless it keeps two.
std::string conversion(const std::string& word, std::uint32_t channels, std::uint32_t rate)
{
    const std::string sox = "sox " + word + " -b 16 -e signed-integer COPY.wav";
    const std::string ffmpeg = "ffmpeg -i " + word + " -c:a pcm_s16le -map_metadata -1 -fflags +bitexact COPY.wav";
    if (channels > 2) {
        const std::string keepTwo = "keep two channels for a canonical copy: " + sox + " remix 1 2";
        if (rate > 48000)
            return keepTwo;
        return keepTwo + ", or, mixed down, ffmpeg -i " + word +
               " -ac 2 -c:a pcm_s16le -map_metadata -1 -fflags +bitexact COPY.wav";
    }
    if (rate > 48000)
        return "a canonical copy: " + sox + " (ffmpeg writes another header above 48 kHz)";
    return "a canonical copy: " + sox + ", or " + ffmpeg;
}

// A command that cuts a file whose data is 2 GiB or more into parts below
// it (PART001.wav, PART002.wav ...), for the byte rate the header gives.
std::string splitting(const std::string& word, std::uint32_t bytesPerSecond)
{
    const std::uint32_t seconds = bytesPerSecond > 0 ? 2'000'000'000u / bytesPerSecond : 0;
    if (seconds == 0)
        return "cut it into parts below 2 GiB, such as with sox's trim";
    return "cut it into parts below 2 GiB: sox " + word + " PART.wav trim 0 " + std::to_string(seconds) +
           " : newfile : restart";
}

}  // namespace

std::string printable(const std::string& text)
{
    std::string shown;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            shown += static_cast<char>(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence stays, but for the C1 controls that it can
        // spell (0xc2 0x80 .. 0x9f). C0 controls, DEL, and any byte that
        // begins no whole sequence (a lone 0x9b is a C1 control to a
        // terminal that takes 8-bit controls) are escaped.
        const std::size_t length = c >= 0xc2 && c <= 0xdf   ? 2
                                   : c >= 0xe0 && c <= 0xef ? 3
                                   : c >= 0xf0 && c <= 0xf4 ? 4
                                                            : 1;
        bool whole = length > 1 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        const bool c1 = whole && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f;
        if (whole && !c1) {
            shown.append(text, i, length);
            i += length;
        } else {
            const std::size_t escapedLength = c1 ? 2 : 1;
            for (std::size_t k = 0; k < escapedLength; ++k)
                shown += escaped(static_cast<unsigned char>(text[i + k]));
            i += escapedLength;
        }
    }
    return shown;
}

std::string printableBytes(const std::string& bytes)
{
    std::string shown;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        // A lone byte of 0x80 or above is no text; to a terminal that takes
        // 8-bit controls, 0x9b is an escape.
        if (c < 0x20 || c >= 0x7f)
            shown += escaped(c);
        else
            shown += byte;
    }
    return shown;
}

void Warnings::say(const std::string& text) const
{
    if (to == nullptr)
        return;
    std::fputs(("specgate: warning: " + text + "\n").c_str(), to);
    std::fflush(to);
}

void Warnings::arguments(int argc, char* argv[]) const
{
    if (argc > 2 && argv[2][0] == '-')
        say("the output name " + quoted(argv[2]) +
            " starts with '-': it is taken as a file name (specgate has no options beside --help and --version)");
    if (argc > 3) {
        const std::string text = argv[3];
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0') {
            char number[32];
            const auto numberEnd = std::to_chars(number, number + sizeof number, value).ptr;
            say("redparam " + quoted(text) + " is not a number; it was read as " + std::string(number, numberEnd));
        }
    }
    if (argc > 4) {
        std::string ignored;
        for (int i = 4; i < argc && i < 7; ++i)
            ignored.append(" ").append(quoted(argv[i]));
        if (argc > 7)
            ignored += " ...";
        say(std::to_string(argc - 4) + (argc == 5 ? " argument" : " arguments") +
            " after redparam ignored:" + ignored);
    }
}

void Warnings::header(const std::string& inName, const unsigned char* h, long long samplesInFile) const
{
    if (to == nullptr)
        return;
    std::vector<std::string> found;
    const struct {
        int offset;
        const char* id;
    } ids[] = {{0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {36, "data"}};
    for (const auto& id : ids) {
        const std::string at(reinterpret_cast<const char*>(h) + id.offset, 4);
        if (at != id.id)
            found.push_back(inQuotes(printableBytes(at)) + " at offset " + std::to_string(id.offset) + " where " +
                            quoted(id.id) + " belongs");
    }
    if (const std::uint32_t fmtSize = littleEndian32(h + 16); fmtSize != 16)
        found.push_back("fmt chunk size " + std::to_string(fmtSize) + ", not 16");
    if (const std::uint32_t tag = littleEndian16(h + 20); tag != 1)
        found.push_back("format tag " + std::to_string(tag) + ", not 1 (PCM)");
    if (const std::uint32_t bits = littleEndian16(h + 34); bits != 16)
        found.push_back(std::to_string(bits) + " bits per sample, not 16");
    if (!found.empty()) {
        std::string list;
        for (const std::string& f : found)
            list += (list.empty() ? "" : "; ") + f;
        say(printable(inName) + " has no canonical 16-bit PCM WAV header (" + list +
            "); its bytes 40-43 are taken as the data size and its samples as starting at byte 44 all the same");
    }

    const std::uint32_t size = littleEndian32(h + 40);
    const auto declared = static_cast<std::int32_t>(size) / 2;
    const std::string word = shellWord(inName, samplesInFile);
    const bool fmtInPlace = std::memcmp(h + 12, "fmt ", 4) == 0;
    if (isStreamingSize(size)) {
        say(printable(inName) + " declares a data size of " + hex(size) +
            ", which programs write when they stream to a pipe and do not know the length; " +
            (declared > 0 ? std::to_string(declared) + " samples will be written, zeros past the end of the input"
                          : std::string("read as negative, it gives no samples")));
    } else if (size >= 0x80000000u) {
        say(printable(inName) + " declares " + std::to_string(size) +
            " bytes of samples, 2 GiB or more, which is read as negative: nothing will be processed, only the "
            "header written; " +
            splitting(word, fmtInPlace ? littleEndian32(h + 28) : 0));
    }
    if (samplesInFile >= 0 && declared > samplesInFile)
        say(printable(inName) + " declares " + std::to_string(declared) + " samples but holds " +
            std::to_string(samplesInFile) + "; the other " + std::to_string(declared - samplesInFile) +
            " will be written as zeros");

    if (!found.empty() || isStreamingSize(size))
        say(conversion(word, fmtInPlace ? littleEndian16(h + 22) : 0, fmtInPlace ? littleEndian32(h + 24) : 0));
}

void Warnings::missingSamples(const std::string& inName, const specgate_file_report& report,
                              long long samplesInFile) const
{
    // For a regular file the shortfall was told at the start; a file cut
    // short while it was read comes up short of even that.
    const long long told = samplesInFile >= 0 ? std::max(0LL, report.declared - samplesInFile) : 0;
    if (report.missing > told)
        say(printable(inName) + " ended " + std::to_string(report.missing) + " samples short of the " +
            std::to_string(report.declared) + " its header declares; they were written as zeros");
}

void Warnings::clippedSamples(const specgate_file_report& report) const
{
    if (report.clipped > 0)
        say(std::to_string(report.clipped) + " of " + std::to_string(report.declared) +
            " samples were clipped to the 16-bit range");
}

void Warnings::openFailure(const specgate_failure& failure) const
{
    if (failure.status != SPECGATE_FILE_OPEN_ERROR || failure.system_error == 0)
        return;
    const char* which = failure.role == SPECGATE_INPUT ? "the input " : "the output ";
    say(which + quoted(failure.file) + " could not be opened: " + std::strerror(failure.system_error));
}

}  // namespace specgate
