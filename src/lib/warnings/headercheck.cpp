#include "warnings/headercheck.h"

#include "errors.h"
#include "files/littleendian.h"
#include "files/wavlayout.h"
#include "warnings/quoted.h"
#include "warnings/terminaltext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace specgate_internal {

namespace {

std::string idText(const unsigned char (&id)[4])
{
    return inQuotes(bytesAsText(std::string(reinterpret_cast<const char*>(id), 4)));
}

std::string hex(std::uint32_t v)
{
    char text[16];
    return {text, static_cast<std::size_t>(std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(v)))};
}

// 46,033, for a count of 0 or more.
std::string grouped(long long n)
{
    const std::string digits = decimal(n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

// The sizes that producers write when they stream to a pipe and cannot go
// back to fill in the length: sox and espeak-ng 0x7ffff000, arecord
// 0x80000000 (0x7fffffff in some versions), ffmpeg 0xffffffff.
bool isStreamingSize(std::uint32_t size)
{
    return size == 0x7ffff000u || size == 0x7fffffffu || size == 0x80000000u || size == 0xffffffffu;
}

bool canBeReadTwice(const specgate_header_findings& f)
{
    return f.samples_in_file >= 0;
}

// A RIFX file is a WAV file whose numbers are all big-endian. The findings
// read every number little-endian, as the run reads the data size, so the
// advice reads the channels and rate back in the file's own order.
bool isBigEndian(const specgate_header_findings& f)
{
    return std::memcmp(f.riff_id, "RIFX", 4) == 0;
}

std::uint32_t swapped16(std::uint32_t v)
{
    return (v & 0xff) << 8 | (v >> 8 & 0xff);
}

std::uint32_t swapped32(std::uint32_t v)
{
    return swapped16(v & 0xffff) << 16 | swapped16(v >> 16);
}

// A name of the run's own descriptors: /dev/stdin, /dev/fd/0. Pasted into a
// command of its own, it would read what that command is given (the
// terminal), not the file that the run was.
bool isDescriptorName(const std::string& name)
{
    return name == "/dev/stdin" || name.starts_with("/dev/fd/") || name.starts_with("/proc/self/fd/");
}

// A stand-in for an input that has no file name, such as <BytesIO>, which
// Python gives a file object of its type: no command can open it by that
// name.
bool isStandIn(const std::string& name)
{
    return name.size() >= 2 && name.front() == '<' && name.back() == '>';
}

// A copy-and-paste form of the input's name for a conversion command: quoted
// for the shell, with ./ before a name that a command would take for an
// option; or a placeholder where the name would not survive a terminal,
// names a pipe or a device, which cannot be read a second time, a
// descriptor of the run, or no file at all.
std::string shellWord(const std::string& name, const specgate_header_findings& f)
{
    if (terminalText(name) != name || !canBeReadTwice(f) || isDescriptorName(name) || isStandIn(name))
        return "INPUT.wav";
    std::string word = "'";
    if (!name.empty() && name.front() == '-')
        word += "./";
    for (char c : name)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// What a command on INPUT.wav needs first when the input was a stream, or
// what INPUT.wav stands for when the input was a file given on a
// descriptor, or had no file name.
std::string savedFirst(const specgate_header_findings& f, const std::string& name)
{
    if (!canBeReadTwice(f))
        return "the input cannot be read twice: save it to a file, INPUT.wav, first; then ";
    if (terminalText(name) != name)
        return "";
    if (isDescriptorName(name))
        return "INPUT.wav stands for the file given as " + name + "; ";
    if (isStandIn(name))
        return "INPUT.wav stands for " + name + " saved to a file; ";
    return "";
}

// Commands that write a canonical copy, for the channels and rate the
// header gives (0 where its fmt chunk is not where it belongs). Each was
// checked to write a 44-byte header: ffmpeg writes an extensible one for
// more than two channels unless told -ac 2, and above 48 kHz in any case;
// sox for more than two channels unless it keeps two. ffmpeg (5.1) reads a
// RIFX file's 16-bit samples as little-endian, so that its copy would be
// noise: sox alone is offered for one.
std::string conversion(const std::string& word, std::uint32_t channels, std::uint32_t rate, bool bigEndian)
{
    const std::string sox = "sox " + word + " -b 16 -e signed-integer COPY.wav";
    const std::string ffmpeg = "ffmpeg -i " + word + " -c:a pcm_s16le -map_metadata -1 -fflags +bitexact COPY.wav";
    if (channels > 2) {
        const std::string keepTwo = "keep two channels for a canonical copy: " + sox + " remix 1 2";
        if (rate > 48000 || bigEndian)
            return keepTwo;
        return keepTwo + ", or, mixed down, ffmpeg -i " + word +
               " -ac 2 -c:a pcm_s16le -map_metadata -1 -fflags +bitexact COPY.wav";
    }
    if (rate > 48000)
        return "a canonical copy: " + sox + " (ffmpeg writes another header above 48 kHz)";
    if (bigEndian)
        return "a canonical copy: " + sox + " (ffmpeg reads a RIFX file's samples in the wrong byte order)";
    return "a canonical copy: " + sox + ", or " + ffmpeg;
}

// A command that cuts a file whose data is 2 GiB or more into parts below
// it (PART001.wav, PART002.wav ...), for the byte rate the header gives.
std::string splitting(const std::string& word, std::uint32_t bytesPerSecond)
{
    const std::uint32_t seconds = bytesPerSecond > 0 ? 2'000'000'000u / bytesPerSecond : 0;
    if (seconds == 0)
        return "cut it into parts below 2 GiB, such as with sox's trim";
    return "cut it into parts below 2 GiB: sox " + word + " PART.wav trim 0 " + decimal(seconds) +
           " : newfile : restart";
}

std::string notCanonical(const specgate_header_findings& f)
{
    const struct {
        unsigned bit;
        const unsigned char (&id)[4];
        int offset;
        const char* belongs;
    } ids[] = {{SPECGATE_DIFFERS_RIFF_ID, f.riff_id, wav::riffId, "RIFF"},
               {SPECGATE_DIFFERS_WAVE_ID, f.wave_id, wav::waveId, "WAVE"},
               {SPECGATE_DIFFERS_FMT_ID, f.fmt_id, wav::fmtId, "fmt "},
               {SPECGATE_DIFFERS_DATA_ID, f.data_id, wav::dataId, "data"}};
    std::vector<std::string> found;
    for (const auto& id : ids) {
        if ((f.differences & id.bit) != 0)
            found.push_back(idText(id.id) + " at offset " + decimal(id.offset) + " where " +
                            inQuotes(id.belongs) + " belongs");
    }
    if ((f.differences & SPECGATE_DIFFERS_FMT_SIZE) != 0)
        found.push_back("fmt chunk size " + decimal(f.fmt_size) + ", not 16");
    if ((f.differences & SPECGATE_DIFFERS_FORMAT_TAG) != 0)
        found.push_back("format tag " + decimal(f.format_tag) + ", not 1 (PCM)");
    if ((f.differences & SPECGATE_DIFFERS_BITS) != 0)
        found.push_back(decimal(f.bits_per_sample) + " bits per sample, not 16");
    std::string list;
    for (const std::string& each : found)
        list += (list.empty() ? "" : "; ") + each;
    return " has no canonical 16-bit PCM WAV header (" + list +
           "); its bytes 40-43 are taken as the data size and its samples as starting at byte 44 all the same";
}

std::string streamingSize(const specgate_header_findings& f)
{
    // In a regular file, the size may be a recording's that is still going
    // on (arecord puts 0x80000000 there until it stops), or a stream's that
    // was saved.
    const std::string why = canBeReadTwice(f) ? "while they do not know the length: into a file that they are still "
                                                "recording, or into a pipe, saved to this file"
                                              : "when they stream to a pipe and do not know the length";
    std::string text = " declares a data size of " + hex(f.data_size) + ", which programs write " + why + "; ";
    if (f.declared == 0) {
        text += "read as negative, it gives no samples";
        if (!canBeReadTwice(f))
            return text;
        return text + ", where the file holds " + grouped(f.samples_in_file) + ": only the header will be written";
    }
    text += grouped(f.declared) + " samples will be written";
    if (!canBeReadTwice(f))
        return text + ", zeros past the end of the input";
    if (f.declared > f.samples_in_file)
        return text + ", zeros past the " + grouped(f.samples_in_file) + " the file holds";
    return text;
}

std::string negativeSize(const specgate_header_findings& f, const std::string& input, const std::string& word)
{
    const std::string nothing = "nothing will be processed, only the header written";
    if (f.differences == 0)
        return " declares " + grouped(f.data_size) + " bytes of samples, 2 GiB or more, which is read as " +
               "negative: " + nothing + "; " + savedFirst(f, input) + splitting(word, f.byte_rate);
    // After another header, bytes 40-43 are rarely a size at all (an 18-byte
    // fmt chunk puts "ta" and half of the real size there): no command cuts
    // the file; the canonical copy, below, is the fix.
    const std::string declared = " declares " + grouped(f.data_size) + " bytes of samples in bytes 40-43";
    if (!canBeReadTwice(f))
        return declared + ", 2 GiB or more, which is read as negative: " + nothing;
    return declared + ", where the file holds " + grouped(f.samples_in_file) +
           " samples after byte 44; 2 GiB or more is read as negative: " + nothing;
}

std::string lessThanFile(const specgate_header_findings& f)
{
    const std::string taken = f.declared == 0 ? "none" : "only " + grouped(f.declared);
    return " declares " + grouped(f.data_size) + (f.data_size == 1 ? " byte" : " bytes") +
           " of samples in bytes 40-43: " + taken + " of the " + grouped(f.samples_in_file) +
           " samples after byte 44 will be processed";
}

}  // namespace

specgate_header_findings checkHeader(const unsigned char* h, long long samplesInFile)
{
    specgate_header_findings f{};
    f.size = sizeof f;
    const auto id = [&](unsigned char (&to)[4], int offset, const char* canonical, unsigned bit) {
        std::memcpy(to, h + offset, sizeof to);
        if (std::memcmp(to, canonical, sizeof to) != 0)
            f.differences |= bit;
    };
    id(f.riff_id, wav::riffId, "RIFF", SPECGATE_DIFFERS_RIFF_ID);
    id(f.wave_id, wav::waveId, "WAVE", SPECGATE_DIFFERS_WAVE_ID);
    id(f.fmt_id, wav::fmtId, "fmt ", SPECGATE_DIFFERS_FMT_ID);
    id(f.data_id, wav::dataId, "data", SPECGATE_DIFFERS_DATA_ID);
    f.fmt_size = littleEndian32(h + wav::fmtSize);
    f.format_tag = static_cast<std::uint16_t>(littleEndian16(h + wav::formatTag));
    f.channels = static_cast<std::uint16_t>(littleEndian16(h + wav::channels));
    f.sample_rate = littleEndian32(h + wav::sampleRate);
    f.byte_rate = littleEndian32(h + wav::byteRate);
    f.bits_per_sample = static_cast<std::uint16_t>(littleEndian16(h + wav::bitsPerSample));
    if (f.fmt_size != 16)
        f.differences |= SPECGATE_DIFFERS_FMT_SIZE;
    if (f.format_tag != 1)
        f.differences |= SPECGATE_DIFFERS_FORMAT_TAG;
    if (f.bits_per_sample != 16)
        f.differences |= SPECGATE_DIFFERS_BITS;

    f.data_size = littleEndian32(h + wav::dataSize);
    f.declared = std::max(0, static_cast<std::int32_t>(f.data_size) / 2);
    f.samples_in_file = std::max(-1LL, samplesInFile);
    if (isStreamingSize(f.data_size))
        f.data_size_findings |= SPECGATE_SIZE_STREAMING;
    if (f.data_size >= 0x80000000u)
        f.data_size_findings |= SPECGATE_SIZE_2GIB_OR_MORE;
    if (canBeReadTwice(f) && f.declared > f.samples_in_file)
        f.data_size_findings |= SPECGATE_SIZE_MORE_THAN_FILE;
    if (canBeReadTwice(f) && f.declared < f.samples_in_file)
        f.data_size_findings |= SPECGATE_SIZE_LESS_THAN_FILE;
    return f;
}

std::vector<std::string> headerWarnings(const specgate_header_findings& f, const std::string& input)
{
    const bool canonical = f.differences == 0;
    const bool streaming = (f.data_size_findings & SPECGATE_SIZE_STREAMING) != 0;
    const std::string word = shellWord(input, f);
    std::vector<std::string> said;
    if (!canonical)
        said.push_back(input + notCanonical(f));
    // A streaming size tells what the file holds itself: one warning.
    if (streaming)
        said.push_back(input + streamingSize(f));
    else if ((f.data_size_findings & SPECGATE_SIZE_2GIB_OR_MORE) != 0)
        said.push_back(input + negativeSize(f, input, word));
    else if ((f.data_size_findings & SPECGATE_SIZE_MORE_THAN_FILE) != 0)
        said.push_back(input + " declares " + grouped(f.declared) + " samples but holds " +
                       grouped(f.samples_in_file) + "; the other " +
                       grouped(f.declared - f.samples_in_file) + " will be written as zeros");
    else if (!canonical && (f.data_size_findings & SPECGATE_SIZE_LESS_THAN_FILE) != 0)
        said.push_back(input + lessThanFile(f));
    if (!canonical || streaming) {
        const bool fmtInPlace = (f.differences & SPECGATE_DIFFERS_FMT_ID) == 0;
        const bool bigEndian = isBigEndian(f);
        const std::uint32_t channels = bigEndian ? swapped16(f.channels) : f.channels;
        const std::uint32_t rate = bigEndian ? swapped32(f.sample_rate) : f.sample_rate;
        said.push_back(savedFirst(f, input) +
                       conversion(word, fmtInPlace ? channels : 0, fmtInPlace ? rate : 0, bigEndian));
    }
    return said;
}

std::vector<std::string> reportWarnings(const specgate_file_report& report,
                                        const specgate_header_findings* findings, const std::string& input)
{
    std::vector<std::string> said;
    // For a regular file the shortfall was told at the start; a file cut
    // short while it was read comes up short of even that.
    const long long told = findings != nullptr && canBeReadTwice(*findings)
                               ? std::max(0LL, report.declared - findings->samples_in_file)
                               : 0;
    if (report.missing > told)
        said.push_back(input + " ended " + grouped(report.missing) + " samples short of the " +
                       grouped(report.declared) + " its header declares; they were written as zeros");
    if (report.clipped > 0)
        said.push_back(grouped(report.clipped) + " of " + grouped(report.declared) +
                       " samples were clipped to the 16-bit range");
    return said;
}

}  // namespace specgate_internal
