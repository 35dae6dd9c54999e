// The program's warnings module: the library's words as it shows them.

#include "fixtures.h"
#include "warnings.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace specgate;

namespace {

// The warnings of a header, from its 44 bytes, as the program shows them.
std::string headerWarnings(const std::string& name, const std::string& header, long long samplesInFile)
{
    specgate_header_findings findings;
    specgate_header_findings_init(&findings);
    EXPECT_EQ(specgate_check_header(reinterpret_cast<const unsigned char*>(header.data()), samplesInFile, &findings),
              SPECGATE_OK);
    std::FILE* text = std::tmpfile();
    Warnings(text).header(name, findings);
    std::rewind(text);
    std::string shown;
    for (int c; (c = std::fgetc(text)) != EOF;)
        shown += static_cast<char>(c);
    std::fclose(text);
    return shown;
}

// The library's words (tests/lib/warnings) as the program shows them: a
// line each, after "specgate: warning: ", made safe for the terminal as a
// whole, the input's name with it.
TEST(WarningTexts, TheLibrarysWordsALineEach)
{
    std::string listChunk = wavHeader(2000);
    listChunk.replace(36, 4, "LIST");
    EXPECT_EQ(headerWarnings("\x1b[2Jrec.wav", listChunk, 1000),
              "specgate: warning: \\x1b[2Jrec.wav has no canonical 16-bit PCM WAV header ('LIST' at offset 36 where "
              "'data' belongs); its bytes 40-43 are taken as the data size and its samples as starting at byte 44 all "
              "the same\n"
              "specgate: warning: a canonical copy: sox INPUT.wav -b 16 -e signed-integer COPY.wav, or ffmpeg -i "
              "INPUT.wav -c:a pcm_s16le -map_metadata -1 -fflags +bitexact COPY.wav\n");
    EXPECT_EQ(headerWarnings("rec.wav", wavHeader(200), 100), "");
}

}  // namespace
