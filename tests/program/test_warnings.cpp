// The warnings' texts for what a test of the whole program cannot make
// cheaply: the sizes that producers write when they stream to a pipe (one
// of them would have the program write a gigabyte), sizes of 2 GiB or more,
// and conversion commands for every kind of header.

#include "fixtures.h"
#include "warnings.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace specgate;

namespace {

// The warnings of a header, from its 44 bytes, as the program shows them:
// the library's, for an input of 44 + 2 * samplesInFile bytes (of unknown
// length for -1), from a WAV stream given the header alone.
std::string headerWarnings(const std::string& name, const std::string& header, long long samplesInFile)
{
    std::FILE* text = std::tmpfile();
    const Warnings warnings(text);
    specgate_wav_events events;
    specgate_wav_events_init(&events, sizeof events);
    events.context = const_cast<Warnings*>(&warnings);
    events.warning = [](void* w, const char* said) { static_cast<const Warnings*>(w)->library(said); };
    specgate_wav_options options;
    specgate_wav_options_init(&options, sizeof options);
    options.input = name.c_str();
    options.input_bytes = samplesInFile < 0 ? -1 : 44 + 2 * samplesInFile;
    options.events = &events;
    specgate_wav_stream* stream = nullptr;
    EXPECT_EQ(specgate_wav_stream_new(&options, &stream), SPECGATE_OK);
    EXPECT_EQ(specgate_wav_stream_push(stream, header.data(), header.size()), SPECGATE_OK);
    specgate_wav_stream_free(stream);
    std::rewind(text);
    std::string shown;
    for (int c; (c = std::fgetc(text)) != EOF;)
        shown += static_cast<char>(c);
    std::fclose(text);
    return shown;
}

TEST(WarningTexts, SizesWrittenForAPipe)
{
    const struct {
        std::uint32_t size;
        std::string shown;
    } cases[] = {
        {0x7ffff000, "0x7ffff000, which programs write when they stream to a pipe and do not know the length; "
                     "1,073,739,776 samples will be written, zeros past the 100 the file holds\n"},
        {0x7fffffff, "0x7fffffff, which programs write"},
        {0x80000000, "0x80000000, which programs write"},
        {0xffffffff, "0xffffffff, which programs write when they stream to a pipe and do not know the length; read "
                     "as negative, it gives no samples"},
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
    const auto put = [&](int at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
    };
    put(22, channels, 2);
    put(24, rate, 4);
    put(28, rate * 2 * channels, 4);
    put(32, 2 * channels, 2);
    return header;
}

// Each command, pasted as it stands, writes a copy with the canonical header:
// ffmpeg and sox write an extensible one for more than two channels unless
// they keep two, and ffmpeg does above 48 kHz in any case.
TEST(WarningTexts, ConversionCommandsThatWork)
{
    std::string listChunk = wavHeader(2000);
    listChunk.replace(36, 4, "LIST");
    const std::string ffmpegTail = " -c:a pcm_s16le -map_metadata -1 -fflags +bitexact COPY.wav";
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
         "specgate: warning: the input cannot be read twice: save it to a file, INPUT.wav, first; then a canonical "
         "copy: sox INPUT.wav -b 16"},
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
TEST(WarningTexts, DataOf2GiBOrMore)
{
    std::string arecord = wavHeader(0);
    arecord[43] = static_cast<char>(0x80);  // 0x80000000, arecord to a pipe
    EXPECT_NE(headerWarnings("rec.wav", arecord, 1000).find("0x80000000, which programs write when they stream to a "
                                                            "pipe and do not know the length; read as negative, it "
                                                            "gives no samples"),
              std::string::npos);

    std::string large = withFormat(wavHeader(0), 2, 48000);
    large[40] = 0x10;
    large[43] = static_cast<char>(0x80);  // 11,185 s of 48 kHz stereo, just over 2 GiB
    const std::string shown = headerWarnings("long take.wav", large, 1000);
    EXPECT_NE(shown.find("declares 2,147,483,664 bytes of samples, 2 GiB or more, which is read as negative: nothing will "
                         "be processed, only the header written; cut it into parts below 2 GiB: sox 'long take.wav' "
                         "PART.wav trim 0 10416 : newfile : restart"),
              std::string::npos)
        << shown;

    std::string eighteenByteFmt = large;
    eighteenByteFmt[16] = 18;
    const std::string other = headerWarnings("long take.wav", eighteenByteFmt, 1000);
    EXPECT_NE(other.find("declares 2,147,483,664 bytes of samples in bytes 40-43, where the file holds 1,000 samples "
                         "after byte 44"),
              std::string::npos)
        << other;
    EXPECT_EQ(other.find("PART.wav"), std::string::npos) << other;
    EXPECT_NE(other.find("a canonical copy: sox 'long take.wav'"), std::string::npos) << other;
}

// Only well-formed UTF-8 (RFC 3629) reaches a terminal as it is; every other
// byte is shown as \xNN, one by one, and so are the controls that UTF-8 can
// spell.
TEST(WarningTexts, OnlyWellFormedUTF8IsShownAsItIs)
{
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain name.wav", "plain name.wav"},
        {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},                       // C0 controls and DEL
        {"\x9b" "31m", "\\x9b" "31m"},                                     // a C1 control as one byte
        {"\xc2\x9b" "31m", "\\xc2\\x9b" "31m"},                            // a C1 control in UTF-8
        {"\xc2\x80 \xc2\x9f \xc2\xa0", "\\xc2\\x80 \\xc2\\x9f \xc2\xa0"},   // the ends of C1, then NBSP
        {"caf\xc3\xa9", "caf\xc3\xa9"},                                     // two bytes
        {"\xe2\x82\xac \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80", "\xe2\x82\xac \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80"},
        {"\xf0\x9f\x8e\xb5 \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf.wav", "\xf0\x9f\x8e\xb5 \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf.wav"},
        // Overlong forms: CSI spelt in three bytes, '/' in two, and the lead
        // bytes that can begin only overlong forms.
        {"\xe0\x82\x9b" "2J", "\\xe0\\x82\\x9b" "2J"},
        {"\xc0\xaf \xc1\xbf", "\\xc0\\xaf \\xc1\\xbf"},
        {"\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
        // UTF-16 surrogates, the first and the last.
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xed\xbf\xbf", "\\xed\\xbf\\xbf"},
        // Above U+10FFFF, and lead bytes that no code point has.
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xf5\x80\x80\x80 \xff\xfe", "\\xf5\\x80\\x80\\x80 \\xff\\xfe"},
        // Cut short, at the end and before another character.
        {"\xe2\x82\xac \xe2\x82", "\xe2\x82\xac \\xe2\\x82"},
        {"\xf0\x9f\x8e.wav", "\\xf0\\x9f\\x8e.wav"},
        {"\xc3" "a", "\\xc3" "a"},
        {"\xe2\x82" "\xc3\xa9", "\\xe2\\x82" "\xc3\xa9"},
        // A continuation byte with nothing before it.
        {"\x80\xbf", "\\x80\\xbf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printable(c.text), c.shown);
}

}  // namespace
