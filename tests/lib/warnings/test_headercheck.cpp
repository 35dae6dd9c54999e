// The warnings as the library gives them to every client: the findings of
// a header as data, and the program's words for them and for a run's
// report, through the C interface, on the odd headers that real files have
// and on what a run of a real file saw.

#include "fixtures.h"
#include "specgate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string littleEndian(std::uint32_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>(v >> (8 * i) & 0xff);
    return s;
}

std::string bigEndian(std::uint32_t v, int bytes)
{
    std::string s = littleEndian(v, bytes);
    return {s.rbegin(), s.rend()};
}

specgate_header_findings check(const std::string& header, long long samplesInFile)
{
    EXPECT_EQ(header.size(), 44u);
    specgate_header_findings findings;
    specgate_header_findings_init(&findings);
    EXPECT_EQ(specgate_check_header(reinterpret_cast<const unsigned char*>(header.data()), samplesInFile, &findings),
              SPECGATE_OK);
    return findings;
}

// Every warning, in order, each asked for in a buffer of its own length.
template <typename Wording>
std::vector<std::string> texts(Wording wording)
{
    std::vector<std::string> said;
    for (std::size_t i = 0;; ++i) {
        std::size_t length = 99;
        EXPECT_EQ(wording(i, nullptr, 0, &length), SPECGATE_OK);
        if (length == 0)
            return said;
        std::string text(length + 1, 'x');
        EXPECT_EQ(wording(i, text.data(), text.size(), &length), SPECGATE_OK);
        EXPECT_EQ(text[length], '\0');
        text.resize(length);
        said.push_back(text);
    }
}

std::vector<std::string> headerTexts(const specgate_header_findings& findings, const std::string& name)
{
    return texts([&](std::size_t i, char* text, std::size_t capacity, std::size_t* length) {
        return specgate_header_warning(&findings, name.c_str(), i, text, capacity, length);
    });
}

std::vector<std::string> reportTexts(const specgate_file_report& report, const specgate_header_findings* findings,
                                     const std::string& name)
{
    return texts([&](std::size_t i, char* text, std::size_t capacity, std::size_t* length) {
        return specgate_report_warning(&report, findings, name.c_str(), i, text, capacity, length);
    });
}

// Every header warning, each on a line of its own, as the program shows
// them (without its "specgate: warning: ").
std::string headerWarnings(const std::string& name, const std::string& header, long long samplesInFile)
{
    std::string shown;
    for (const std::string& text : headerTexts(check(header, samplesInFile), name))
        shown += text + "\n";
    return shown;
}

// A 16-bit PCM file whose fmt chunk has 18 bytes (a cbSize of 0): "data" at
// 38, so that bytes 40-43 hold "ta" and the low half of the real size.
std::string eighteenByteFmt(std::uint32_t fileSize)
{
    return "RIFF" + littleEndian(fileSize - 8, 4) + "WAVEfmt " + littleEndian(18, 4) + littleEndian(1, 2) +
           littleEndian(1, 2) + littleEndian(22050, 4) + littleEndian(44100, 4) + littleEndian(2, 2) +
           littleEndian(16, 2) + littleEndian(0, 2) + "data" + littleEndian(fileSize - 46, 2);
}

// ffmpeg's default: a LIST chunk of 26 bytes (the encoder's name) where
// "data" belongs.
std::string ffmpegList()
{
    std::string h = wavHeader(0);
    h.replace(36, 4, "LIST");
    return h.replace(40, 4, littleEndian(26, 4));
}

// Big-endian throughout.
std::string rifx(std::uint32_t channels = 2, std::uint32_t rate = 44100)
{
    return "RIFX" + bigEndian(2036, 4) + "WAVEfmt " + bigEndian(16, 4) + bigEndian(1, 2) + bigEndian(channels, 2) +
           bigEndian(rate, 4) + bigEndian(rate * channels * 2, 4) + bigEndian(channels * 2, 2) + bigEndian(16, 2) +
           "data" + bigEndian(2000, 4);
}

const std::string textNote = "Shopping: milk, eggs, bread; call Anna at six about our trip...\n";

const std::string ffmpegTail = " -c:a pcm_s16le -map_metadata -1 -fflags +bitexact COPY.wav";

TEST(HeaderCheck, FindingsAndWordsOfOddHeaders)
{
    const struct {
        std::string what, name, header;
        long long samplesInFile;
        unsigned differences, sizeFindings;
        long long declared;
        std::vector<std::string> said;
    } cases[] = {
        {"canonical", "take.wav", wavHeader(2000), 1000, 0, 0, 1000, {}},
        {"canonical with chunks after the data", "take.wav", wavHeader(2000), 1200, 0,
         SPECGATE_SIZE_LESS_THAN_FILE, 1000, {}},
        {"canonical, short", "take.wav", wavHeader(6000), 1000, 0, SPECGATE_SIZE_MORE_THAN_FILE, 3000,
         {"take.wav declares 3,000 samples but holds 1,000; the other 2,000 will be written as zeros"}},
        {"18-byte fmt chunk, 45,312 bytes", "drum.wav", eighteenByteFmt(45312), (45312 - 44) / 2,
         SPECGATE_DIFFERS_FMT_SIZE | SPECGATE_DIFFERS_DATA_ID,
         SPECGATE_SIZE_2GIB_OR_MORE | SPECGATE_SIZE_LESS_THAN_FILE, 0,
         {"drum.wav has no canonical 16-bit PCM WAV header ('\\x00\\x00da' at offset 36 where 'data' belongs; fmt "
          "chunk size 18, not 16); its bytes 40-43 are taken as the data size and its samples as starting at byte 44 "
          "all the same",
          "drum.wav declares 2,966,577,524 bytes of samples in bytes 40-43, where the file holds 22,634 samples "
          "after byte 44; 2 GiB or more is read as negative: nothing will be processed, only the header written",
          "a canonical copy: sox 'drum.wav' -b 16 -e signed-integer COPY.wav, or ffmpeg -i 'drum.wav'" + ffmpegTail}},
        {"18-byte fmt chunk from a pipe", "/dev/stdin", eighteenByteFmt(45312), -1,
         SPECGATE_DIFFERS_FMT_SIZE | SPECGATE_DIFFERS_DATA_ID, SPECGATE_SIZE_2GIB_OR_MORE, 0,
         {"/dev/stdin has no canonical 16-bit PCM WAV header ('\\x00\\x00da' at offset 36 where 'data' belongs; fmt "
          "chunk size 18, not 16); its bytes 40-43 are taken as the data size and its samples as starting at byte 44 "
          "all the same",
          "/dev/stdin declares 2,966,577,524 bytes of samples in bytes 40-43, 2 GiB or more, which is read as "
          "negative: nothing will be processed, only the header written",
          "the input cannot be read twice: save it to a file, INPUT.wav, first; then a canonical copy: sox INPUT.wav "
          "-b 16 -e signed-integer COPY.wav, or ffmpeg -i INPUT.wav" + ffmpegTail}},
        {"ffmpeg's LIST chunk", "talk.wav", ffmpegList(), 46033, SPECGATE_DIFFERS_DATA_ID,
         SPECGATE_SIZE_LESS_THAN_FILE, 13,
         {"talk.wav has no canonical 16-bit PCM WAV header ('LIST' at offset 36 where 'data' belongs); its bytes "
          "40-43 are taken as the data size and its samples as starting at byte 44 all the same",
          "talk.wav declares 26 bytes of samples in bytes 40-43: only 13 of the 46,033 samples after byte 44 will be "
          "processed",
          "a canonical copy: sox 'talk.wav' -b 16 -e signed-integer COPY.wav, or ffmpeg -i 'talk.wav'" + ffmpegTail}},
        {"0x7ffff000, espeak-ng to a file", "es.wav", wavHeader(0x7ffff000), 21289, 0,
         SPECGATE_SIZE_STREAMING | SPECGATE_SIZE_MORE_THAN_FILE, 1073739776,
         {"es.wav declares a data size of 0x7ffff000, which programs write while they do not know the length: into "
          "a file that they are still recording, or into a pipe, saved to this file; 1,073,739,776 samples will be "
          "written, zeros past the 21,289 the file holds",
          "a canonical copy: sox 'es.wav' -b 16 -e signed-integer COPY.wav, or ffmpeg -i 'es.wav'" + ffmpegTail}},
        {"0x7ffff000 from a pipe", "/dev/stdin", wavHeader(0x7ffff000), -1, 0, SPECGATE_SIZE_STREAMING, 1073739776,
         {"/dev/stdin declares a data size of 0x7ffff000, which programs write when they stream to a pipe and do "
          "not know the length; 1,073,739,776 samples will be written, zeros past the end of the input",
          "the input cannot be read twice: save it to a file, INPUT.wav, first; then a canonical copy: sox INPUT.wav "
          "-b 16 -e signed-integer COPY.wav, or ffmpeg -i INPUT.wav" + ffmpegTail}},
        {"RIFX", "be.wav", rifx(), 1000,
         SPECGATE_DIFFERS_RIFF_ID | SPECGATE_DIFFERS_FMT_SIZE | SPECGATE_DIFFERS_FORMAT_TAG | SPECGATE_DIFFERS_BITS,
         SPECGATE_SIZE_2GIB_OR_MORE | SPECGATE_SIZE_LESS_THAN_FILE, 0,
         {"be.wav has no canonical 16-bit PCM WAV header ('RIFX' at offset 0 where 'RIFF' belongs; fmt chunk size "
          "268435456, not 16; format tag 256, not 1 (PCM); 4096 bits per sample, not 16); its bytes 40-43 are taken "
          "as the data size and its samples as starting at byte 44 all the same",
          "be.wav declares 3,490,119,680 bytes of samples in bytes 40-43, where the file holds 1,000 samples after "
          "byte 44; 2 GiB or more is read as negative: nothing will be processed, only the header written",
          // The channels and rate read in the file's order; sox alone.
          "a canonical copy: sox 'be.wav' -b 16 -e signed-integer COPY.wav (ffmpeg reads a RIFX file's samples in "
          "the wrong byte order)"}},
        {"a text file named .wav", "notes.wav", textNote.substr(0, 44), 10,
         SPECGATE_DIFFERS_RIFF_ID | SPECGATE_DIFFERS_WAVE_ID | SPECGATE_DIFFERS_FMT_ID | SPECGATE_DIFFERS_FMT_SIZE |
             SPECGATE_DIFFERS_FORMAT_TAG | SPECGATE_DIFFERS_BITS | SPECGATE_DIFFERS_DATA_ID,
         SPECGATE_SIZE_MORE_THAN_FILE, 884576314,
         {"notes.wav has no canonical 16-bit PCM WAV header ('Shop' at offset 0 where 'RIFF' belongs; ': mi' at "
          "offset 8 where 'WAVE' belongs; 'lk, ' at offset 12 where 'fmt ' belongs; 'na a' at offset 36 where "
          "'data' belongs; fmt chunk size 1936156517, not 16; format tag 8236, not 1 (PCM); 28225 bits per sample, "
          "not 16); its bytes 40-43 are taken as the data size and its samples as starting at byte 44 all the same",
          "notes.wav declares 884,576,314 samples but holds 10; the other 884,576,304 will be written as zeros",
          // The fmt chunk's numbers are not taken where "fmt " is not.
          "a canonical copy: sox 'notes.wav' -b 16 -e signed-integer COPY.wav, or ffmpeg -i 'notes.wav'" +
              ffmpegTail}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const specgate_header_findings f = check(c.header, c.samplesInFile);
        EXPECT_EQ(f.size, sizeof f);
        EXPECT_EQ(f.differences, c.differences);
        EXPECT_EQ(f.data_size_findings, c.sizeFindings);
        EXPECT_EQ(f.declared, c.declared);
        EXPECT_EQ(f.samples_in_file, c.samplesInFile);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.riff_id), 4), c.header.substr(0, 4));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data_id), 4), c.header.substr(36, 4));
        EXPECT_EQ(headerTexts(f, c.name), c.said);
    }
}

// What a run of a real file saw (its header event) in the warnings' words:
// a file of an odd length holds the whole samples before its last byte.
TEST(HeaderCheck, WordsForWhatARunSaw)
{
    TempDir dir;
    const struct {
        std::string what;
        std::size_t bytesAfterHeader;
        std::vector<std::string> said;
    } cases[] = {
        {"odd length", 1801, {"in.wav declares 1,000 samples but holds 900; the other 100 will be written as zeros"}},
        {"even length", 1800, {"in.wav declares 1,000 samples but holds 900; the other 100 will be written as zeros"}},
        {"one byte", 1, {"in.wav declares 1,000 samples but holds 0; the other 1,000 will be written as zeros"}},
        {"all but a byte", 1999, {"in.wav declares 1,000 samples but holds 999; the other 1 will be written as zeros"}},
        {"all", 2000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.path("in.wav");
        writeFile(in, wavHeader(2000) + std::string(c.bytesAfterHeader, '\x11'));
        struct Seen {
            std::string header;
            long long samplesInFile = -2;
        } seen;
        specgate_file_events events;
        specgate_file_events_init(&events);
        events.context = &seen;
        events.header = [](void* context, const unsigned char header[44], long long samplesInFile) {
            auto* s = static_cast<Seen*>(context);
            s->header.assign(reinterpret_cast<const char*>(header), 44);
            s->samplesInFile = samplesInFile;
            return 0;
        };
        specgate_file_options options;
        specgate_file_options_init(&options);
        options.events = &events;
        specgate_file_report report;
        specgate_file_report_init(&report);
        ASSERT_EQ(specgate_gate_file(in.c_str(), dir.path("out.wav").c_str(), &options, &report), SPECGATE_OK);
        EXPECT_EQ(seen.samplesInFile, static_cast<long long>(c.bytesAfterHeader / 2));
        const specgate_header_findings findings = check(seen.header, seen.samplesInFile);
        EXPECT_EQ(headerTexts(findings, "in.wav"), c.said);
        EXPECT_EQ(report.declared, 1000);
        EXPECT_EQ(report.missing, 1000 - static_cast<long long>(c.bytesAfterHeader / 2));
        // The header told of every missing sample already.
        EXPECT_EQ(reportTexts(report, &findings, "in.wav"), std::vector<std::string>{});
    }
}

TEST(HeaderCheck, FmtChunkNumbersAndDataSizeAsTheyAre)
{
    const std::string h = wavHeader(static_cast<std::int32_t>(0x90000010u), 2);
    const specgate_header_findings f = check(h, 5);
    EXPECT_EQ(f.fmt_size, 16u);
    EXPECT_EQ(f.format_tag, 1u);
    EXPECT_EQ(f.channels, 2u);
    EXPECT_EQ(f.sample_rate, 44100u);
    EXPECT_EQ(f.byte_rate, 176400u);
    EXPECT_EQ(f.bits_per_sample, 16u);
    EXPECT_EQ(f.data_size, 0x90000010u);
    EXPECT_EQ(f.data_size_findings, unsigned{SPECGATE_SIZE_2GIB_OR_MORE | SPECGATE_SIZE_LESS_THAN_FILE});
    // After a canonical header, a real size of 2 GiB or more gets a command
    // that cuts the file into parts below it.
    EXPECT_EQ(headerTexts(f, "long take.wav"),
              std::vector<std::string>{"long take.wav declares 2,415,919,120 bytes of samples, 2 GiB or more, which is "
                                       "read as negative: nothing will be processed, only the header written; cut it "
                                       "into parts below 2 GiB: sox 'long take.wav' PART.wav trim 0 11337 : newfile "
                                       ": restart"});
    // Any negative count is a pipe's.
    EXPECT_EQ(check(h, -7).samples_in_file, -1);
    EXPECT_EQ(check(wavHeader(-2), 5).declared, 0);
    EXPECT_EQ(check(wavHeader(7), 5).declared, 3);
}

// A RIFX file's channels and rate are big-endian: the advice reads them so
// (a mono file once got sox's "remix 1 2", which sox refuses), and offers
// sox alone, as ffmpeg reads such a file's samples little-endian.
TEST(HeaderCheck, RifxAdviceReadsTheFilesOwnOrder)
{
    const std::string sox = "sox 'be.wav' -b 16 -e signed-integer COPY.wav";
    const struct {
        std::uint32_t channels, rate;
        std::string advice;
    } cases[] = {
        {1, 22050, "a canonical copy: " + sox + " (ffmpeg reads a RIFX file's samples in the wrong byte order)"},
        {2, 96000, "a canonical copy: " + sox + " (ffmpeg writes another header above 48 kHz)"},
        {6, 48000, "keep two channels for a canonical copy: " + sox + " remix 1 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
        const specgate_header_findings f = check(rifx(c.channels, c.rate), 1000);
        EXPECT_EQ(headerTexts(f, "be.wav").back(), c.advice);
    }
}

specgate_file_report reportOf(long long declared, long long missing, long long clipped)
{
    specgate_file_report report{};
    report.blocks = (declared + SPECGATE_BLOCK_SIZE - 1) / SPECGATE_BLOCK_SIZE;
    report.declared = declared;
    report.missing = missing;
    report.clipped = clipped;
    return report;
}

// Of the samples missing at the end, only those the header's warnings did
// not already tell of; clipped samples whenever there are some.
TEST(HeaderCheck, WordsAtTheEndOfARun)
{
    const specgate_header_findings file = check(wavHeader(6000), 1000);
    const specgate_header_findings pipe = check(wavHeader(6000), -1);
    const std::string missing = "in.wav ended 2,000 samples short of the 3,000 its header declares; they were "
                                "written as zeros";
    const struct {
        std::string what;
        specgate_file_report report;
        const specgate_header_findings* findings;
        std::vector<std::string> said;
    } cases[] = {
        {"short as the header's warning said", reportOf(3000, 2000, 0), &file, {}},
        {"cut short while it was read", reportOf(3000, 2500, 0), &file,
         {"in.wav ended 2,500 samples short of the 3,000 its header declares; they were written as zeros"}},
        {"a pipe", reportOf(3000, 2000, 0), &pipe, {missing}},
        {"no findings taken", reportOf(3000, 2000, 0), nullptr, {missing}},
        {"clipped", reportOf(3000, 2000, 17), &pipe, {missing, "17 of 3,000 samples were clipped to the 16-bit range"}},
        {"nothing amiss", reportOf(3000, 0, 0), &pipe, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(reportTexts(c.report, c.findings, "in.wav"), c.said);
    }
}

// snprintf's convention: as much as fits, ended by a NUL, and the whole
// length, so that a caller can ask for the length first.
TEST(HeaderCheck, TextsFollowSnprintf)
{
    const specgate_header_findings f = check(wavHeader(6000), 1000);
    const std::string whole = "a.wav declares 3,000 samples but holds 1,000; the other 2,000 will be written as zeros";
    char text[8];
    std::size_t length = 0;
    ASSERT_EQ(specgate_header_warning(&f, "a.wav", 0, text, sizeof text, &length), SPECGATE_OK);
    EXPECT_EQ(length, whole.size());
    EXPECT_STREQ(text, "a.wav d");
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(specgate_header_warning(&f, "a.wav", 0, text, 1, &length), SPECGATE_OK);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(text[1], 'x');
    ASSERT_EQ(specgate_header_warning(&f, "a.wav", 1, text, sizeof text, &length), SPECGATE_OK);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(specgate_header_warning(&f, "a.wav", 0, text, sizeof text, nullptr), SPECGATE_OK);

}

// A name that a terminal would not show as it is cannot be pasted: the
// command names INPUT.wav, while the warning names the file as given.
TEST(HeaderCheck, NamesInCommands)
{
    const specgate_header_findings f = check(ffmpegList(), 46033);
    const struct {
        std::string name, word;
    } cases[] = {
        {"it's.wav", "'it'\\''s.wav'"},
        {"-take.wav", "'./-take.wav'"},
        {"caf\xc3\xa9.wav", "'caf\xc3\xa9.wav'"},
        {"\x1b]0;x\x07.wav", "INPUT.wav"},
        {"over\xe0\x82\x9blong.wav", "INPUT.wav"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> said = headerTexts(f, c.name);
        ASSERT_EQ(said.size(), 3u);
        EXPECT_EQ(said[0].rfind(c.name + " has no canonical", 0), 0u) << said[0];
        EXPECT_EQ(said[2], "a canonical copy: sox " + c.word + " -b 16 -e signed-integer COPY.wav, or ffmpeg -i " +
                               c.word + ffmpegTail);
    }
}

// Header bytes are no text: every byte outside printable ASCII is escaped,
// whether or not it would begin UTF-8.
TEST(HeaderCheck, HeaderBytesAreShownAsEscapes)
{
    std::string h = wavHeader(2000);
    h.replace(0, 4, "R\x9b" "F\xff");
    h.replace(8, 4, "W\xc3\xa9V");
    const std::vector<std::string> said = headerTexts(check(h, 1000), "x.wav");
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0].rfind("x.wav has no canonical 16-bit PCM WAV header ('R\\x9bF\\xff' at offset 0 where 'RIFF' "
                            "belongs; 'W\\xc3\\xa9V' at offset 8 where 'WAVE' belongs)",
                            0),
              0u)
        << said[0];
}

// Findings grow at the end: the library writes nothing past the caller's
// size, and refuses a size that no version had.
TEST(HeaderCheck, FindingsWithinTheCallersSize)
{
    struct Larger {
        specgate_header_findings findings;
        unsigned char later[16];
    } larger;
    std::memset(&larger, 0xab, sizeof larger);
    larger.findings.size = sizeof larger;
    const std::string h = ffmpegList();
    const auto* bytes = reinterpret_cast<const unsigned char*>(h.data());
    ASSERT_EQ(specgate_check_header(bytes, 46033, &larger.findings), SPECGATE_OK);
    EXPECT_EQ(larger.findings.size, sizeof larger);
    EXPECT_EQ(larger.findings.declared, 13);
    for (const unsigned char later : larger.later)
        EXPECT_EQ(later, 0xab);
    EXPECT_EQ(headerTexts(larger.findings, "talk.wav").size(), 3u);

    specgate_header_findings f;
    specgate_header_findings_init(&f);
    f.size = offsetof(specgate_header_findings, samples_in_file);
    EXPECT_EQ(specgate_check_header(bytes, 46033, &f), SPECGATE_INVALID_ARGUMENT);
    EXPECT_EQ(specgate_last_failure()->status, SPECGATE_INVALID_ARGUMENT);
    std::size_t length = 0;
    EXPECT_EQ(specgate_header_warning(&f, "a.wav", 0, nullptr, 0, &length), SPECGATE_INVALID_ARGUMENT);
    EXPECT_EQ(specgate_check_header(nullptr, 0, &larger.findings), SPECGATE_INVALID_ARGUMENT);
    EXPECT_EQ(specgate_check_header(bytes, 0, nullptr), SPECGATE_INVALID_ARGUMENT);
    const specgate_header_findings good = check(h, 46033);
    char text[4];
    EXPECT_EQ(specgate_header_warning(&good, nullptr, 0, text, sizeof text, &length), SPECGATE_INVALID_ARGUMENT);
    EXPECT_EQ(specgate_header_warning(&good, "a.wav", 0, nullptr, sizeof text, &length), SPECGATE_INVALID_ARGUMENT);
    EXPECT_EQ(specgate_report_warning(nullptr, &good, "a.wav", 0, text, sizeof text, &length),
              SPECGATE_INVALID_ARGUMENT);
    EXPECT_EQ(specgate_printable(nullptr, 3, text, sizeof text, &length), SPECGATE_INVALID_ARGUMENT);
}

TEST(HeaderCheck, SizesWrittenForAPipe)
{
    const struct {
        std::uint32_t size;
        std::string shown;
    } cases[] = {
        {0x7ffff000, "0x7ffff000, which programs write while they do not know the length: into a file that they "
                     "are still recording, or into a pipe, saved to this file; 1,073,739,776 samples will be "
                     "written, zeros past the 100 the file holds\n"},
        {0x7fffffff, "0x7fffffff, which programs write"},
        {0x80000000, "0x80000000, which programs write"},
        {0xffffffff, "0xffffffff, which programs write while they do not know the length: into a file that they "
                     "are still recording, or into a pipe, saved to this file; read as negative, it gives no samples, "
                     "where the file holds 100: only the header will be written\n"},
    };
    for (const auto& c : cases) {
        const std::string shown = headerWarnings("streamed.wav", wavHeader(static_cast<std::int32_t>(c.size)), 100);
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
        EXPECT_NE(shown.find("a canonical copy: sox"), std::string::npos) << shown;
        // One warning for the size, not another that the file holds less.
        EXPECT_EQ(shown.find(" but holds "), std::string::npos) << shown;
    }
    EXPECT_EQ(headerWarnings("streamed.wav", wavHeader(200), 100), "");
}

std::string withFormat(std::string header, std::uint16_t channels, std::uint32_t rate)
{
    header.replace(22, 2, littleEndian(channels, 2));
    header.replace(24, 4, littleEndian(rate, 4));
    header.replace(28, 4, littleEndian(rate * 2 * channels, 4));
    header.replace(32, 2, littleEndian(2 * channels, 2));
    return header;
}

// Each command, pasted as it stands, writes a copy with the canonical header:
// ffmpeg and sox write an extensible one for more than two channels unless
// they keep two, and ffmpeg does above 48 kHz in any case.
TEST(HeaderCheck, ConversionCommandsThatWork)
{
    std::string listChunk = wavHeader(2000);
    listChunk.replace(36, 4, "LIST");
    const struct {
        std::string name;
        std::string header;
        long long samplesInFile;
        std::string shown;
    } cases[] = {
        {"rec.wav", listChunk, 1000,
         "a canonical copy: sox 'rec.wav' -b 16 -e signed-integer COPY.wav, or ffmpeg -i 'rec.wav'" + ffmpegTail},
        {"rec.wav", withFormat(listChunk, 4, 44100), 1000,
         "keep two channels for a canonical copy: sox 'rec.wav' -b 16 -e signed-integer COPY.wav remix 1 2, or, "
         "mixed down, ffmpeg -i 'rec.wav' -ac 2" + ffmpegTail},
        {"rec.wav", withFormat(listChunk, 2, 96000), 1000,
         "a canonical copy: sox 'rec.wav' -b 16 -e signed-integer COPY.wav (ffmpeg writes another header above 48 "
         "kHz)"},
        {"rec.wav", withFormat(listChunk, 6, 96000), 1000,
         "keep two channels for a canonical copy: sox 'rec.wav' -b 16 -e signed-integer COPY.wav remix 1 2\n"},
        // A name that a command would take for an option.
        {"-rec.wav", listChunk, 1000, "sox './-rec.wav' -b 16"},
        // A pipe cannot be read a second time: a placeholder stands for the
        // file that it is to be saved to first.
        {"/dev/stdin", listChunk, -1,
         "\nthe input cannot be read twice: save it to a file, INPUT.wav, first; then a canonical "
         "copy: sox INPUT.wav -b 16"},
        // A file given on a descriptor: its name, pasted, would read the
        // terminal.
        {"/dev/stdin", listChunk, 1000, "\nINPUT.wav stands for the file given as /dev/stdin; a canonical copy: sox "
                                        "INPUT.wav -b 16"},
        {"/dev/fd/3", listChunk, 1000, "INPUT.wav stands for the file given as /dev/fd/3; a canonical copy: sox "
                                       "INPUT.wav -b 16"},
        // An object with no file name, as Python names a BytesIO.
        {"<BytesIO>", listChunk, 1000, "\nINPUT.wav stands for <BytesIO> saved to a file; a canonical copy: sox "
                                       "INPUT.wav -b 16 -e signed-integer COPY.wav, or ffmpeg -i INPUT.wav "},
    };
    for (const auto& c : cases) {
        const std::string shown = headerWarnings(c.name, c.header, c.samplesInFile);
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    }
}

// Sizes of 2 GiB or more read as negative and give nothing: a streaming
// placeholder is told as such, a real size after a canonical header gets a
// command that splits the file below it, and after another header, where
// bytes 40-43 are rarely a size, what the file really holds.
TEST(HeaderCheck, DataOf2GiBOrMore)
{
    std::string arecord = wavHeader(0);
    arecord[43] = static_cast<char>(0x80);  // 0x80000000, arecord until it stops recording
    EXPECT_NE(headerWarnings("rec.wav", arecord, 1000).find("0x80000000, which programs write while they do not know "
                                                            "the length: into a file that they are still recording, "
                                                            "or into a pipe, saved to this file; read as negative, "
                                                            "it gives no samples, where the file holds 1,000: only "
                                                            "the header will be written\n"),
              std::string::npos);
    EXPECT_NE(headerWarnings("/dev/stdin", arecord, -1).find("0x80000000, which programs write when they stream to a "
                                                             "pipe and do not know the length; read as negative, it "
                                                             "gives no samples"),
              std::string::npos);

    // 2 GiB begins at 0x80000000 exactly, a streaming size too.
    const struct {
        std::uint32_t size;
        unsigned findings;
    } boundary[] = {{0x7fffffff, SPECGATE_SIZE_STREAMING},
                    {0x80000000, SPECGATE_SIZE_STREAMING | SPECGATE_SIZE_2GIB_OR_MORE},
                    {0x80000002, SPECGATE_SIZE_2GIB_OR_MORE}};
    for (const auto& b : boundary)
        EXPECT_EQ(check(wavHeader(static_cast<std::int32_t>(b.size)), -1).data_size_findings, b.findings) << b.size;

    std::string large = withFormat(wavHeader(0), 2, 48000);
    large[40] = 0x10;
    large[43] = static_cast<char>(0x80);  // 11,185 s of 48 kHz stereo, just over 2 GiB
    const std::string shown = headerWarnings("long take.wav", large, 1000);
    EXPECT_NE(shown.find("declares 2,147,483,664 bytes of samples, 2 GiB or more, which is read as negative: nothing will "
                         "be processed, only the header written; cut it into parts below 2 GiB: sox 'long take.wav' "
                         "PART.wav trim 0 10416 : newfile : restart"),
              std::string::npos)
        << shown;

    std::string largeEighteenByteFmt = large;
    largeEighteenByteFmt[16] = 18;
    const std::string other = headerWarnings("long take.wav", largeEighteenByteFmt, 1000);
    EXPECT_NE(other.find("declares 2,147,483,664 bytes of samples in bytes 40-43, where the file holds 1,000 samples "
                         "after byte 44"),
              std::string::npos)
        << other;
    EXPECT_EQ(other.find("PART.wav"), std::string::npos) << other;
    EXPECT_NE(other.find("a canonical copy: sox 'long take.wav'"), std::string::npos) << other;
}

}  // namespace
