// The warnings' texts for what a test of the whole program cannot make
// cheaply: the sizes that producers write when they stream to a pipe (one
// of them would have the program write a gigabyte).

#include "fixtures.h"
#include "warnings.h"
#include "wavfile.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::string headerHints(const std::string& path)
{
    std::FILE* text = std::tmpfile();
    const WAVFile input(path, 512);
    const auto header = input.header();
    Warnings(text).header(path, reinterpret_cast<const unsigned char*>(header.data()),
                          input.samplesInFile().value_or(-1));
    std::rewind(text);
    std::string shown;
    for (int c; (c = std::fgetc(text)) != EOF;)
        shown += static_cast<char>(c);
    std::fclose(text);
    return shown;
}

TEST(HintTexts, SizesWrittenForAPipe)
{
    const TempDir dir;
    const std::string path = dir.path("streamed.wav");
    const struct {
        std::uint32_t size;
        std::string shown;
    } cases[] = {
        {0x7ffff000, "0x7ffff000, which programs write when they stream to a pipe and do not know the length; "
                     "1073739776 samples will be written, zeros past the end of the input"},
        {0x7fffffff, "0x7fffffff, which programs write"},
        {0xffffffff, "0xffffffff, which programs write when they stream to a pipe and do not know the length; read "
                     "as negative, it gives no samples"},
    };
    for (const auto& c : cases) {
        writeFile(path, wavHeader(static_cast<std::int32_t>(c.size)) + sampleBytes(std::vector<std::int16_t>(100)));
        const std::string shown = headerHints(path);
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
        EXPECT_NE(shown.find("a canonical copy: sox"), std::string::npos) << shown;
    }
    writeFile(path, wavHeader(200) + sampleBytes(std::vector<std::int16_t>(100)));
    EXPECT_EQ(headerHints(path), "");
}

TEST(HintTexts, ControlCharactersAreShownAsEscapes)
{
    EXPECT_EQ(printable("plain name.wav"), "plain name.wav");
    EXPECT_EQ(printable("\x1b[2J\x07\x7f"), "\\x1b[2J\\x07\\x7f");
    EXPECT_EQ(printable("caf\xc3\xa9"), "caf\xc3\xa9");             // UTF-8 stays
    EXPECT_EQ(printable("\xc2\x9b" "31m"), "\\xc2\\x9b" "31m");     // a C1 control in UTF-8
}

}  // namespace
