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

// The warnings of a header, from its 44 bytes.
std::string headerWarnings(const std::string& name, const std::string& header, long long samplesInFile)
{
    std::FILE* text = std::tmpfile();
    Warnings(text).header(name, reinterpret_cast<const unsigned char*>(header.data()), samplesInFile);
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
                     "1073739776 samples will be written, zeros past the end of the input"},
        {0x7fffffff, "0x7fffffff, which programs write"},
        {0x80000000, "0x80000000, which programs write"},
        {0xffffffff, "0xffffffff, which programs write when they stream to a pipe and do not know the length; read "
                     "as negative, it gives no samples"},
    };
    for (const auto& c : cases) {
        const std::string shown = headerWarnings("streamed.wav", wavHeader(static_cast<std::int32_t>(c.size)), 100);
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
        EXPECT_NE(shown.find("a canonical copy: sox"), std::string::npos) << shown;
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
        // A pipe cannot be read a second time: a placeholder stands for it.
        {"/dev/stdin", listChunk, -1, "sox INPUT.wav -b 16"},
    };
    for (const auto& c : cases) {
        const std::string shown = headerWarnings(c.name, c.header, c.samplesInFile);
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    }
}

// Sizes of 2 GiB or more read as negative and give nothing: a streaming
// placeholder is told as such, a real size gets a command that splits the
// file below it.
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
    EXPECT_NE(shown.find("declares 2147483664 bytes of samples, 2 GiB or more, which is read as negative: nothing will "
                         "be processed, only the header written; cut it into parts below 2 GiB: sox 'long take.wav' "
                         "PART.wav trim 0 10416 : newfile : restart"),
              std::string::npos)
        << shown;
}

TEST(WarningTexts, ControlCharactersAreShownAsEscapes)
{
    EXPECT_EQ(printable("plain name.wav"), "plain name.wav");
    EXPECT_EQ(printable("\x1b[2J\x07\x7f"), "\\x1b[2J\\x07\\x7f");
    EXPECT_EQ(printable("caf\xc3\xa9"), "caf\xc3\xa9");             // UTF-8 stays
    EXPECT_EQ(printable("\xc2\x9b" "31m"), "\\xc2\\x9b" "31m");     // a C1 control in UTF-8
    EXPECT_EQ(printable("\x9b" "31m"), "\\x9b" "31m");                 // a C1 control as one byte
    EXPECT_EQ(printable("\xe2\x82\xac \xe2\x82"), "\xe2\x82\xac \\xe2\\x82"); // a whole sequence, a cut one
    EXPECT_EQ(printable("\xf0\x9f\x8e\xb5.wav"), "\xf0\x9f\x8e\xb5.wav");
    // Header bytes are no text: every byte from 0x7f up is escaped.
    EXPECT_EQ(printableBytes("R\x9b" "F\xff"), "R\\x9bF\\xff");
}

}  // namespace
