// libFuzzer target: arbitrary bytes as the input file, with any redparam,
// through the program's own reading and gating code, its header check and
// its warnings' words. Checks that a run ends either with the full output
// (44 + 2 * max(0, data size / 2) bytes and one block event per started
// block, each block's samples and peak, as a double, bit for bit those of
// the plain reference arithmetic), with the report's counts of declared,
// missing and clipped samples those of the bytes, or, for an input shorter
// than the header, with the short-header failure and no output file; that
// the input is untouched; that the header's findings follow from the
// bytes; and that every warning (for the header the run saw, for the header
// as the input gave it under names of every kind, and at the end of the
// run) is the one that the findings call for, naming the input and the
// numbers it must, with every command's word for the input read back by a
// shell's rules as what it must be, whatever the words around them; and
// that specgate_printable shows the names and the file's bytes as a UTF-8
// decoder of this file's own says it must.
//
// The first byte chooses: in bits 0-1 the vector unit (portable, SSE2,
// AVX2, or portable again; among those this machine has); bit 2 counting
// the clipped samples; bit 3 the input through a pipe, written by a thread
// in pieces whose sizes the last eight bytes of the input choose (those are
// then not part of the file), so that the reads meet short reads inside
// the header and inside blocks; bits 4 and 7 both set a long file (below;
// one input in four, as a long run costs many short ones); bits 5-6 the
// threshold: redparam's bits as bytes 1-8 give them (any double), or placed
// exactly on a bin's magnitude in a block of the file, or one ulp below or
// above it, with bytes 1-2 naming the bin and byte 3 the block. The rest is
// the file. Declared data sizes above 8 KiB are folded below it, so that
// one input cannot ask for gigabytes of output; in a long file, into 64 to
// 96 KiB instead, and the samples after the header are repeated until the
// file holds about what it declares (from 2 bytes less to 2 more, by the
// length of the samples given), so that every such run goes on past the
// output's buffer with samples from the input. The files are in memory
// (/dev/shm).

#include "reference.h"
#include "specgate.h"
#include "workdir.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t maxDataSize = 8 * 1024;
// A long file's data sizes: past the output's buffer of 64 KiB, so that it
// is written out mid-run, and up to half as far again.
constexpr std::int32_t longDataSizes = 64 * 1024;

const WorkDir workDir("gate-fuzz-");

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The samples of the file from byte 44 on, zeros past its end.
std::int16_t sampleAt(const std::string& file, std::int64_t index)
{
    const std::int64_t at = 44 + 2 * index;
    const auto byte = [&](std::int64_t i) {
        return i < static_cast<std::int64_t>(file.size()) ? static_cast<unsigned char>(file[i]) : 0u;
    };
    return static_cast<std::int16_t>(byte(at) | byte(at + 1) << 8);
}

// Every block of the output, its peak and, when counted, the clipped
// samples against the reference.
bool matchesTheReference(const std::string& file, std::int32_t total, double redparam, const std::string& output,
                         const std::vector<double>& peaks, const specgate_file_report& report, bool countClipped)
{
    std::vector<std::int16_t> block(512);
    std::size_t blocks = 0;
    long long clipped = 0;
    for (std::int32_t position = 0; position < total; position += 512, ++blocks) {
        const int n = std::min<std::int32_t>(512, total - position);
        for (int i = 0; i < 512; ++i)
            block[i] = i < n ? sampleAt(file, position + i) : 0;
        const reference::GateResult expected = reference::gateBlock(block.data(), n, redparam);
        // The output holds every sample (its size is checked first).
        for (int i = 0; i < n; ++i) {
            const std::size_t at = 44 + 2 * static_cast<std::size_t>(position + i);
            const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(output[at]) |
                                                          static_cast<unsigned char>(output[at + 1]) << 8);
            if (sample != expected.samples[i])
                return false;
        }
        if (blocks >= peaks.size() ||
            std::bit_cast<std::uint64_t>(peaks[blocks]) != std::bit_cast<std::uint64_t>(expected.peak))
            return false;
        clipped += expected.clippedSamples;
    }
    return peaks.size() == blocks && report.blocks == static_cast<long long>(blocks) &&
           report.clipped == (countClipped ? clipped : 0);
}

std::uint32_t littleEndianAt(const std::string& bytes, int at, int count)
{
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

std::int32_t readDataSize(const std::string& file)
{
    return static_cast<std::int32_t>(littleEndianAt(file, 40, 4));
}

void writeDataSize(std::string& file, std::int32_t size)
{
    for (int i = 0; i < 4; ++i)
        file[40 + i] = static_cast<char>((static_cast<std::uint32_t>(size) >> (8 * i)) & 0xff);
}

// Writes bytes into the FIFO at path in pieces of the sizes chosen by
// schedule, in turn, yielding after each so that the reader often finds the
// pipe empty. A reader that stops early (a short header, a file longer
// than it declares) ends the writing.
class PipeWriter {
public:
    PipeWriter(const std::string& path, const std::string& bytes, const std::uint8_t* schedule)
        : thread([path, &bytes, schedule] {
              // Bounded: the run opens its input at once.
              int fd = -1;
              for (int tries = 0; tries < 10000 && fd < 0; ++tries) {
                  fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd < 0)
                      std::this_thread::sleep_for(std::chrono::microseconds(100));
              }
              if (fd < 0)
                  std::abort();
              fcntl(fd, F_SETFL, 0);
              // Sizes about the header, a sample, a block and the pipe's buffer.
              constexpr std::size_t sizes[] = {1, 2, 3, 43, 44, 45, 320, 511, 1023, 1024, 1025, 4096};
              std::size_t written = 0;
              for (std::size_t p = 0; written < bytes.size(); ++p) {
                  const std::uint8_t choice = schedule[p % scheduleSize];
                  const std::size_t size =
                      std::min(sizes[choice % std::size(sizes)] + choice / 16, bytes.size() - written);
                  if (write(fd, bytes.data() + written, size) != static_cast<ssize_t>(size))
                      break;
                  written += size;
                  std::this_thread::yield();
              }
              close(fd);
          })
    {
    }
    ~PipeWriter() { thread.join(); }
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    static constexpr std::size_t scheduleSize = 8;

private:
    std::thread thread;
};

// n with thousands separators, as the warnings write counts.
std::string grouped(long long n)
{
    std::string digits = std::to_string(n < 0 ? -n : n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return n < 0 ? "-" + digits : digits;
}

// Every warning, in order, through the snprintf convention: the length
// first, then the whole text, then a cut copy into a smaller buffer, which
// must be the text's beginning. Aborts on a text that is empty or not one
// line.
template <typename Wording>
std::vector<std::string> texts(Wording wording)
{
    std::vector<std::string> said;
    for (std::size_t i = 0;; ++i) {
        std::size_t length = ~std::size_t{0};
        if (wording(i, nullptr, 0, &length) != SPECGATE_OK)
            std::abort();
        if (length == 0)
            return said;
        if (i > 6)
            std::abort();  // more warnings than there are kinds
        std::string text(length + 1, 'x');
        std::size_t again = 0;
        if (wording(i, text.data(), text.size(), &again) != SPECGATE_OK || again != length || text[length] != '\0')
            std::abort();
        text.resize(length);
        if (text.find_first_of(std::string("\n\0", 2)) != std::string::npos)
            std::abort();
        const std::size_t capacity = 1 + (i * 37 + length) % length;
        std::string cut(capacity, 'x');
        if (wording(i, cut.data(), capacity, &again) != SPECGATE_OK || again != length ||
            cut.compare(0, capacity - 1, text, 0, capacity - 1) != 0 || cut[capacity - 1] != '\0')
            std::abort();
        said.push_back(text);
    }
}

specgate_header_findings checkHeader(const std::string& header, long long samplesInFile)
{
    specgate_header_findings findings;
    specgate_header_findings_init(&findings);
    if (specgate_check_header(reinterpret_cast<const unsigned char*>(header.data()), samplesInFile, &findings) !=
        SPECGATE_OK)
        std::abort();
    return findings;
}

// A UTF-8 decoder by the bits of each byte: the code point that begins at
// text[i] and its length, or length 0 where no well-formed sequence does
// (RFC 3629: the shortest form, no UTF-16 surrogate, nothing above
// U+10FFFF, no sequence cut short).
std::pair<char32_t, std::size_t> decodedAt(const std::string& text, std::size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
    if (length == 0 || i + length > text.size())
        return {0, 0};
    char32_t point = length == 1 ? c : c & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xc0) != 0x80)
            return {0, 0};
        point = point << 6 | (next & 0x3f);
    }
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
        return {0, 0};
    return {point, length};
}

// Text as a terminal may be given it: every character kept but the
// controls (C0, DEL, C1), and every byte that begins no well-formed UTF-8
// sequence, or a control's, written \xNN by itself.
std::string expectedPrintable(const std::string& text)
{
    std::string shown;
    for (std::size_t i = 0; i < text.size();) {
        const auto [point, length] = decodedAt(text, i);
        if (length > 0 && point >= 0x20 && point != 0x7f && (point < 0x80 || point > 0x9f)) {
            shown.append(text, i, length);
            i += length;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i]));
            shown += escaped;
            ++i;
        }
    }
    return shown;
}

// specgate_printable on text, by the snprintf convention, against the
// above. Returns what it shows.
std::string checkedPrintable(const std::string& text)
{
    const std::vector<std::string> said = texts([&](std::size_t i, char* shown, std::size_t capacity, std::size_t* length) {
        return i == 0 ? specgate_printable(text.data(), text.size(), shown, capacity, length)
                      : specgate_printable(nullptr, 0, shown, capacity, length);
    });
    const std::string shown = said.empty() ? std::string() : said[0];
    if (shown != expectedPrintable(text))
        std::abort();
    return shown;
}

// Names whose words in a command differ: one that a command would take for
// an option, quotes and spaces for the shell, the run's own descriptors,
// UTF-8 of two, three and four bytes, and what is not UTF-8 (a lone byte,
// an overlong form, a cut sequence, a UTF-16 surrogate, a code point past
// U+10FFFF), controls (C0, DEL, C1), none at all.
const std::string awkwardNames[] = {
    "given.wav", "-lead.wav", "-", "it's.wav", "a 'b' c.wav", "/dev/stdin", "/dev/fd/0", "/proc/self/fd/3",
    "na\xc3\xafve \xe2\x99\xaa \xf0\x9f\x8e\xb5.wav", "bad\xff.wav", "over\xe0\x80\xaf\xf0\x8f\xbf\xbf.wav",
    "cut\xe2\x99.wav", "half\xed\xa0\x80.wav", "past\xf4\x90\x80\x80.wav", "esc\x1b[2J\x7f.wav",
    "c1\xc2\x9b.wav", "", "'"};

// A name of the run's own descriptors, which pasted into a command of its
// own would read that command's.
bool namesADescriptor(const std::string& name)
{
    return name == "/dev/stdin" || name.starts_with("/dev/fd/") || name.starts_with("/proc/self/fd/");
}

// The word at text[at] read as a POSIX shell reads it: single quotes keep
// what is between them, a backslash the character after it; a space ends
// it.
std::string shellWordAt(const std::string& text, std::size_t at)
{
    std::string word;
    while (at < text.size() && text[at] != ' ') {
        if (text[at] == '\'') {
            const std::size_t close = text.find('\'', at + 1);
            if (close == std::string::npos)
                std::abort();  // an unterminated quote
            word.append(text, at + 1, close - at - 1);
            at = close + 1;
        } else if (text[at] == '\\' && at + 1 < text.size()) {
            word += text[at + 1];
            at += 2;
        } else {
            word += text[at++];
        }
    }
    return word;
}

// Whether text names each of the numbers, in their order, after `from`,
// each whole: not a part of a longer number, nor after a minus sign.
bool namesInOrder(const std::string& text, std::size_t from, const std::vector<std::string>& numbers)
{
    const auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    const auto whole = [&](std::size_t at, std::size_t length) {
        const std::size_t end = at + length;
        const bool before = at > 0 && (digit(at - 1) || text[at - 1] == '-' || text[at - 1] == ',');
        const bool after = digit(end) || (end < text.size() && text[end] == ',' && digit(end + 1));
        return !before && !after;
    };
    for (const std::string& number : numbers) {
        from = text.find(number, from);
        while (from != std::string::npos && !whole(from, number.size()))
            from = text.find(number, from + 1);
        if (from == std::string::npos)
            return false;
        from += number.size();
    }
    return true;
}

std::string hexadecimal(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(v));
    return text;
}

// The header's warnings against the findings, as specgate.h lists them,
// whatever their words: which there are, in their order; each about the
// input beginning with its name as given and naming the numbers it must;
// and every command's word for the input, read back as a shell reads it:
// the name (./ before one that a command would take for an option), or
// INPUT.wav where the name would not survive a terminal, cannot be read
// twice or is a descriptor of the run.
void checkHeaderWarnings(const specgate_header_findings& f, const std::string& name)
{
    const std::vector<std::string> said = texts([&](std::size_t i, char* text, std::size_t capacity, std::size_t* length) {
        return specgate_header_warning(&f, name.c_str(), i, text, capacity, length);
    });
    const bool canonical = f.differences == 0;
    const bool regular = f.samples_in_file >= 0;
    const auto has = [&](unsigned finding) { return (f.data_size_findings & finding) != 0; };
    // Each warning about the input, with the numbers it names in order.
    std::vector<std::vector<std::string>> aboutTheInput;
    if (!canonical)
        aboutTheInput.push_back({});  // what differs: below
    const std::string declared = grouped(f.declared);
    const std::string held = grouped(f.samples_in_file);
    if (has(SPECGATE_SIZE_STREAMING)) {
        std::vector<std::string> numbers{hexadecimal(f.data_size)};
        if (f.declared > 0)
            numbers.push_back(declared);
        if (f.declared > 0 && has(SPECGATE_SIZE_MORE_THAN_FILE))
            numbers.push_back(held);
        aboutTheInput.push_back(numbers);
    } else if (has(SPECGATE_SIZE_2GIB_OR_MORE)) {
        std::vector<std::string> numbers{grouped(f.data_size)};
        if (!canonical && regular)
            numbers.push_back(held);
        aboutTheInput.push_back(numbers);
    } else if (has(SPECGATE_SIZE_MORE_THAN_FILE)) {
        aboutTheInput.push_back({declared, held, grouped(f.declared - f.samples_in_file)});
    } else if (!canonical && has(SPECGATE_SIZE_LESS_THAN_FILE)) {
        std::vector<std::string> numbers{grouped(f.data_size)};
        if (f.declared > 0)
            numbers.push_back(declared);
        numbers.push_back(held);
        aboutTheInput.push_back(numbers);
    }
    const bool copyCommand = !canonical || has(SPECGATE_SIZE_STREAMING);
    if (said.size() != aboutTheInput.size() + (copyCommand ? 1 : 0))
        std::abort();
    for (std::size_t i = 0; i < aboutTheInput.size(); ++i) {
        if (said[i].rfind(name, 0) != 0 || !namesInOrder(said[i], name.size(), aboutTheInput[i]))
            std::abort();
    }
    if (!canonical) {
        // What differs: each id that belongs where another is, each number
        // that is not the canonical one.
        const struct {
            unsigned bit;
            std::string shown;
        } fields[] = {{SPECGATE_DIFFERS_RIFF_ID, "RIFF"},
                      {SPECGATE_DIFFERS_WAVE_ID, "WAVE"},
                      {SPECGATE_DIFFERS_FMT_ID, "fmt "},
                      {SPECGATE_DIFFERS_DATA_ID, "data"},
                      {SPECGATE_DIFFERS_FMT_SIZE, std::to_string(f.fmt_size)},
                      {SPECGATE_DIFFERS_FORMAT_TAG, std::to_string(f.format_tag)},
                      {SPECGATE_DIFFERS_BITS, std::to_string(f.bits_per_sample)}};
        for (const auto& field : fields) {
            if ((f.differences & field.bit) != 0 && said[0].find(field.shown, name.size()) == std::string::npos)
                std::abort();
        }
    }

    const bool usable = checkedPrintable(name) == name && regular && !namesADescriptor(name);
    const std::string word = !usable ? "INPUT.wav" : name.starts_with("-") ? "./" + name : name;
    std::size_t commands = 0;
    // What differs shows the header's ids, which may spell a command's name.
    for (std::size_t i = canonical ? 0 : 1; i < said.size(); ++i) {
        // After the name, where a warning begins with it.
        const std::size_t from = i < aboutTheInput.size() ? name.size() : 0;
        for (const std::string command : {"sox ", "ffmpeg -i "}) {
            for (std::size_t at = said[i].find(command, from); at != std::string::npos;
                 at = said[i].find(command, at + 1), ++commands) {
                if (shellWordAt(said[i], at + command.size()) != word)
                    std::abort();
            }
        }
    }
    if (copyCommand) {
        const std::string& advice = said.back();
        const std::size_t firstCommand = advice.find("sox ");
        if (firstCommand == std::string::npos)
            std::abort();
        // What INPUT.wav is: the stream saved first, or the file that the
        // descriptor's name stood for.
        if (!regular && advice.find("INPUT.wav") > firstCommand)
            std::abort();
        if (regular && namesADescriptor(name) && checkedPrintable(name) == name && advice.find(name) > firstCommand)
            std::abort();
    }
    if (copyCommand && commands == 0)
        std::abort();
}

// The findings against the header's bytes, field by field, the size's
// findings from the declared count and the file's; then the warnings for
// them. Returns the findings, checked.
specgate_header_findings checkedHeader(const std::string& header, long long samplesInFile, const std::string& name)
{
    const specgate_header_findings f = checkHeader(header, samplesInFile);
    unsigned differences = 0;
    const auto differs = [&](int at, const char* id, unsigned bit) {
        if (header.compare(at, 4, id) != 0)
            differences |= bit;
    };
    differs(0, "RIFF", SPECGATE_DIFFERS_RIFF_ID);
    differs(8, "WAVE", SPECGATE_DIFFERS_WAVE_ID);
    differs(12, "fmt ", SPECGATE_DIFFERS_FMT_ID);
    differs(36, "data", SPECGATE_DIFFERS_DATA_ID);
    if (littleEndianAt(header, 16, 4) != 16)
        differences |= SPECGATE_DIFFERS_FMT_SIZE;
    if (littleEndianAt(header, 20, 2) != 1)
        differences |= SPECGATE_DIFFERS_FORMAT_TAG;
    if (littleEndianAt(header, 34, 2) != 16)
        differences |= SPECGATE_DIFFERS_BITS;
    const std::uint32_t dataSize = littleEndianAt(header, 40, 4);
    const long long declared = std::max(0, static_cast<std::int32_t>(dataSize) / 2);
    const bool regular = samplesInFile >= 0;
    const bool streaming = dataSize == 0x7ffff000u || dataSize == 0x7fffffffu || dataSize == 0x80000000u ||
                           dataSize == 0xffffffffu;
    const unsigned sizeFindings = (streaming ? SPECGATE_SIZE_STREAMING : 0u) |
                                  (dataSize >= 0x80000000u ? SPECGATE_SIZE_2GIB_OR_MORE : 0u) |
                                  (regular && declared > samplesInFile ? SPECGATE_SIZE_MORE_THAN_FILE : 0u) |
                                  (regular && declared < samplesInFile ? SPECGATE_SIZE_LESS_THAN_FILE : 0u);
    if (f.differences != differences || f.data_size_findings != sizeFindings || f.declared != declared ||
        f.data_size != dataSize || f.samples_in_file != (regular ? samplesInFile : -1) ||
        f.fmt_size != littleEndianAt(header, 16, 4) || f.format_tag != littleEndianAt(header, 20, 2) ||
        f.bits_per_sample != littleEndianAt(header, 34, 2))
        std::abort();
    checkHeaderWarnings(f, name);
    return f;
}

// The end-of-run warnings for the report, with the run's findings and
// without, whatever their words: the samples missing beyond what the
// header told (beginning with the input's name, naming the missing and the
// declared), then the clipped ones (naming them and the declared).
void checkReportWarnings(const specgate_file_report& report, const specgate_header_findings* findings,
                         const std::string& name)
{
    const std::vector<std::string> said = texts([&](std::size_t i, char* text, std::size_t capacity, std::size_t* length) {
        return specgate_report_warning(&report, findings, name.c_str(), i, text, capacity, length);
    });
    const long long told = findings != nullptr && findings->samples_in_file >= 0
                               ? std::max(0LL, report.declared - findings->samples_in_file)
                               : 0;
    const bool missing = report.missing > told;
    const bool clipped = report.clipped > 0;
    if (said.size() != (missing ? 1u : 0u) + (clipped ? 1u : 0u))
        std::abort();
    if (missing && (said[0].rfind(name, 0) != 0 ||
                    !namesInOrder(said[0], name.size(), {grouped(report.missing), grouped(report.declared)})))
        std::abort();
    if (clipped && !namesInOrder(said.back(), 0, {grouped(report.clipped), grouped(report.declared)}))
        std::abort();
}

// The magnitude of one bin of one block of the file, as the reference
// computes it before gating: a threshold placed on it is a tie.
double binMagnitude(const std::string& file, std::int32_t total, std::uint8_t blockChoice, int bin)
{
    const std::int32_t blocks = std::max<std::int32_t>(1, (total + 511) / 512);
    const std::int32_t start = blockChoice % blocks * 512;
    const int n = std::clamp<std::int32_t>(total - start, 0, 512);
    std::vector<reference::Complex> spectrum(512, reference::Complex{0.0, 0.0});
    for (int i = 0; i < n; ++i)
        spectrum[i].re = sampleAt(file, start + i) / 32768.0;
    reference::fft(spectrum, 1);
    const reference::Complex c = spectrum[bin];
    return std::sqrt(c.re * c.re + c.im * c.im);
}

// The vector unit of bits 0-1, where this machine has it, so that every
// unit meets whole files.
specgate_unit unitChosenBy(std::uint8_t byte)
{
    constexpr specgate_unit units[] = {SPECGATE_UNIT_PORTABLE, SPECGATE_UNIT_SSE2, SPECGATE_UNIT_AVX2,
                                       SPECGATE_UNIT_PORTABLE};
    const specgate_unit unit = units[byte % 4];
    return specgate_unit_available(unit) ? unit : SPECGATE_UNIT_PORTABLE;
}

// The events of a run: the header as the run read it, and every peak.
struct Seen {
    std::string header;
    long long samplesInFile = -2;
    std::vector<double> peaks;
};

int sawHeader(void* seen, const unsigned char header[44], long long samplesInFile)
{
    static_cast<Seen*>(seen)->header.assign(reinterpret_cast<const char*>(header), 44);
    static_cast<Seen*>(seen)->samplesInFile = samplesInFile;
    return 0;
}

int sawBlock(void* seen, double peak)
{
    static_cast<Seen*>(seen)->peaks.push_back(peak);
    return 0;
}

// The samples after the header repeated until they take bytes
// (a repetition of no bytes is zeros).
std::string repeatedTo(const std::string& body, std::size_t bytes)
{
    std::string out;
    out.reserve(bytes);
    while (out.size() < bytes)
        out.append(body.empty() ? std::string(bytes - out.size(), '\0') : body, 0, bytes - out.size());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 + sizeof(double))
        return 0;
    const specgate_unit unit = unitChosenBy(data[0] & 3);
    const bool countClipped = (data[0] & 4) != 0;
    const bool piped = (data[0] & 8) != 0 && size >= 1 + sizeof(double) + PipeWriter::scheduleSize;
    const bool longFile = (data[0] & 0x90) == 0x90;
    const int threshold = data[0] >> 5 & 3;
    double redparam = 0.0;
    std::memcpy(&redparam, data + 1, sizeof redparam);
    const std::size_t fileSize = size - 1 - sizeof redparam - (piped ? PipeWriter::scheduleSize : 0);
    std::string file(reinterpret_cast<const char*>(data) + 1 + sizeof redparam, fileSize);
    const std::string givenHeader = file.substr(0, 44);
    if (file.size() >= 44 && longFile) {
        const auto declared = static_cast<std::uint32_t>(readDataSize(file));
        writeDataSize(file, longDataSizes + static_cast<std::int32_t>(declared % (longDataSizes / 2)));
        const std::string body = file.substr(44);
        // About what it declares: from 2 bytes less to 2 more.
        const std::size_t wanted = static_cast<std::size_t>(readDataSize(file)) + body.size() % 5 - 2;
        file.resize(44);
        file += repeatedTo(body, wanted);
    } else if (file.size() >= 44 && readDataSize(file) > maxDataSize) {
        writeDataSize(file, readDataSize(file) % maxDataSize);
    }
    const std::int32_t total = file.size() >= 44 ? std::max<std::int32_t>(0, readDataSize(file) / 2) : 0;
    if (threshold != 0 && file.size() >= 44) {
        const double m = binMagnitude(file, total, data[3], (data[1] | data[2] << 8) % 512);
        redparam = threshold == 1   ? m / 10.0  // 10 * (m / 10) may round away from m: then next to it
                   : threshold == 2 ? std::nextafter(m, 0.0) / 10.0
                                    : std::nextafter(m, INFINITY) / 10.0;
    }

    const std::string in = workDir.path(piped ? "in.fifo" : "in.wav");
    const std::string out = workDir.path("out.wav");
    if (piped) {
        static const bool made = [&] {
            std::signal(SIGPIPE, SIG_IGN);  // a run that stops reading early
            return mkfifo(in.c_str(), 0600) == 0;
        }();
        if (!made)
            std::abort();
    } else {
        std::ofstream(in, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    std::filesystem::remove(out);
    Seen seen;
    specgate_file_events events;
    specgate_file_events_init(&events);
    events.context = &seen;
    events.header = sawHeader;
    events.block = sawBlock;
    specgate_file_options options;
    specgate_file_options_init(&options);
    options.redparam = redparam;
    options.unit = unit;
    options.count_clipped = countClipped;
    options.events = &events;
    specgate_file_report report;
    specgate_file_report_init(&report);
    specgate_status status;
    {
        std::optional<PipeWriter> writer;
        if (piped)
            writer.emplace(in, file, data + size - PipeWriter::scheduleSize);
        status = specgate_gate_file(in.c_str(), out.c_str(), &options, &report);
    }
    if (status != SPECGATE_OK && status != SPECGATE_SHORT_HEADER)
        std::abort();

    if (status == SPECGATE_SHORT_HEADER) {
        // Nothing is created for an input that is not even a header.
        if (file.size() >= 44 || std::filesystem::exists(out) || !seen.peaks.empty() || seen.samplesInFile != -2)
            std::abort();
        return 0;
    }
    // What the run saw: the file's header, and for a regular file its
    // whole samples (an odd last byte is half of one).
    const long long inFile = (static_cast<long long>(file.size()) - 44) / 2;
    if (seen.header != file.substr(0, 44) || seen.samplesInFile != (piped ? -1 : inFile))
        std::abort();
    const specgate_header_findings findings = checkedHeader(seen.header, seen.samplesInFile, in);
    // The header as the input gave it, with sizes the run would not take,
    // for a file or for a pipe, under a quarter of the kinds of name, in
    // turn by the input's length (all of them, both ways, would cost more
    // than the run).
    for (std::size_t i = size % 4; i < std::size(awkwardNames); i += 4)
        checkedHeader(givenHeader, (i / 4 + size / 4) % 2 == 0 ? inFile : -1, awkwardNames[i]);
    // The file's own bytes as a name would be shown.
    checkedPrintable(file.substr(0, 256));

    if (report.declared != total || report.missing != total - std::min<long long>(total, inFile))
        std::abort();
    checkReportWarnings(report, &findings, in);
    checkReportWarnings(report, nullptr, awkwardNames[report.blocks % std::size(awkwardNames)]);

    const std::string output = readAll(out);
    if (static_cast<std::int64_t>(output.size()) != 44 + 2 * static_cast<std::int64_t>(total) ||
        output.compare(0, 44, file, 0, 44) != 0 ||
        !matchesTheReference(file, total, redparam, output, seen.peaks, report, countClipped))
        std::abort();
    if (!piped && readAll(in) != file)  // the input is never touched
        std::abort();
    return 0;
}
