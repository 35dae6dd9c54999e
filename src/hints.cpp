/*
 * Composes the warnings and prints them to the stream held in to, or prints nothing when that is
 * null. Each public check builds its text and passes it to say, the one place that writes. File
 * names, arguments and header bytes go through printable, directly or by way of quoted, before
 * they reach a message. The header check runs before the samples are processed, the missing and
 * clipped counts are reported after the last block.
 */
#include "hints.h"

#include <charconv>
#include <cstdlib>
#include <vector>

namespace {

std::uint32_t littleEndian(const char* bytes, int size)
{
    // Starts at the last byte, the most significant one: the bytes 10 00 in hex give 16. The cast
    // to unsigned char keeps a byte of 0x80 or more from being sign-extended over the higher bits.
    // A size above 4 would overflow the result.
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[i]);
    return v;
}

std::string quoted(const std::string& text)
{
    std::string word = printable(text);
    word.insert(word.begin(), '\'');
    word.push_back('\'');
    return word;
}

std::string hex(std::uint32_t v)
{
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, v, 16).ptr;
    return "0x" + std::string(text, end);
}

// A copy-and-paste form of a name for the conversion line: quoted for the
// shell, or a placeholder where the name would not survive a terminal.
std::string shellWord(const std::string& name)
{
    if (printable(name) != name)
        return "INPUT.wav";
    std::string word = "'";
    // Nothing can be escaped inside single quotes, so a quote in the name closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : name)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// The sizes that producers write when they stream to a pipe and cannot go
// back to fill in the length: sox and espeak-ng 0x7ffff000, arecord
// 0x7fffffff, ffmpeg 0xffffffff.
bool isStreamingSize(std::uint32_t size)
{
    return size == 0x7ffff000u || size == 0x7fffffffu || size == 0xffffffffu;
}

}  // namespace

std::string printable(const std::string& text)
{
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C0 controls and DEL; and the C1 controls, which UTF-8 spells as
        // 0xc2 followed by 0x80 .. 0x9f.
        const bool c1 = c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9f;
        if (c < 0x20 || c == 0x7f || c1) {
            const char* digits = "0123456789abcdef";
            shown += {'\\', 'x', digits[c >> 4], digits[c & 15]};
            if (c1) {
                // Advancing i here consumes the second byte of the pair, so that the loop does not
                // handle it again: c2 85 is shown as \xc2\x85.
                const auto next = static_cast<unsigned char>(text[++i]);
                shown += {'\\', 'x', digits[next >> 4], digits[next & 15]};
            }
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

void Hints::say(const std::string& text) const
{
    if (to == nullptr)
        return;
    std::fputs(("specgate: warning: " + text + "\n").c_str(), to);
    std::fflush(to);
}

void Hints::arguments(int argc, char* argv[]) const
{
    if (argc > 3) {
        const std::string text = argv[3];
        char* end = nullptr;
        // strtod reads the longest numeric prefix and leaves end at the first character it did not
        // use: 10x gives 10 and stops at x, abc gives 0 and stops at a.
        const double value = std::strtod(text.c_str(), &end);
        // An empty text needs its own test, because end then points at the terminating null just
        // as after a complete number.
        if (text.empty() || *end != '\0') {
            char number[32];
            const auto numberEnd = std::to_chars(number, number + sizeof number, value).ptr;
            say("redparam " + quoted(text) + " is not a number; it was read as " + std::string(number, numberEnd));
        }
    }
    if (argc > 4) {
        std::string ignored;
        // At most three of the ignored arguments are shown, while the count covers all of them:
        // with argc 9 the message says 5, quotes argv[4] to argv[6] and ends in dots.
        for (int i = 4; i < argc && i < 7; ++i)
            ignored.append(" ").append(quoted(argv[i]));
        if (argc > 7)
            ignored += " ...";
        say(std::to_string(argc - 4) + (argc == 5 ? " argument" : " arguments") +
            " after redparam ignored:" + ignored);
    }
}

void Hints::header(const std::string& inName, const WAVFile& input) const
{
    if (to == nullptr)
        return;
    // Deviations are collected first, so that one warning lists them all.
    const auto h = input.header();
    std::vector<std::string> found;
    const struct {
        int offset;
        const char* id;
    } ids[] = {{0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {36, "data"}};
    for (const auto& id : ids) {
        // Exactly four bytes are taken, since the header's ids have no terminating null and may
        // hold zero bytes.
        const std::string at(h.data() + id.offset, 4);
        if (at != id.id)
            found.push_back(quoted(at) + " at offset " + std::to_string(id.offset) + " where " + quoted(id.id) +
                            " belongs");
    }
    if (const std::uint32_t fmtSize = littleEndian(h.data() + 16, 4); fmtSize != 16)
        found.push_back("fmt chunk size " + std::to_string(fmtSize) + ", not 16");
    if (const std::uint32_t tag = littleEndian(h.data() + 20, 2); tag != 1)
        found.push_back("format tag " + std::to_string(tag) + ", not 1 (PCM)");
    if (const std::uint32_t bits = littleEndian(h.data() + 34, 2); bits != 16)
        found.push_back(std::to_string(bits) + " bits per sample, not 16");
    if (!found.empty()) {
        std::string list;
        for (const std::string& f : found)
            list += (list.empty() ? "" : "; ") + f;
        say(printable(inName) + " has no canonical 16-bit PCM WAV header (" + list +
            "); its bytes 40-43 are taken as the data size and its samples as starting at byte 44 all the same");
    }

    // As unsigned, a size of -1 becomes 0xffffffff and can match the streaming patterns.
    const auto size = static_cast<std::uint32_t>(input.dataSize());
    const std::int32_t declared = input.sampleCount();
    if (isStreamingSize(size))
        say(printable(inName) + " declares a data size of " + hex(size) +
            ", which programs write when they stream to a pipe and do not know the length; " +
            (declared > 0 ? std::to_string(declared) + " samples will be written, zeros past the end of the input"
                          : std::string("read as negative, it gives no samples")));
    const std::optional<std::int64_t> held = input.samplesInFile();
    // Without a known length there is nothing to compare yet; gateFile then counts the shortfall
    // while reading and reports it through missingSamples. With 1000 declared and 600 held, 400
    // are announced as zeros.
    if (held && declared > *held)
        say(printable(inName) + " declares " + std::to_string(declared) + " samples but holds " +
            std::to_string(*held) + "; the other " + std::to_string(declared - *held) +
            " will be written as zeros");

    if (!found.empty() || isStreamingSize(size)) {
        const std::string word = shellWord(inName);
        say("a canonical copy: sox " + word + " -b 16 -e signed-integer COPY.wav, or ffmpeg -i " + word +
            " -c:a pcm_s16le -map_metadata -1 -fflags +bitexact COPY.wav");
    }
}

void Hints::missingSamples(const std::string& inName, std::int32_t declared, std::int64_t missing) const
{
    if (missing > 0)
        say(printable(inName) + " ended " + std::to_string(missing) + " samples short of the " +
            std::to_string(declared) + " its header declares; they were written as zeros");
}

void Hints::clippedSamples(std::int64_t clipped, std::int32_t total) const
{
    if (clipped > 0)
        say(std::to_string(clipped) + " of " + std::to_string(total) + " samples were clipped to the 16-bit range");
}
