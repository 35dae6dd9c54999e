// The program's warnings module: the library's words as it shows them.

#include "fixtures.h"
#include "warnings.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace specgate_program;

namespace {

// The warnings of a header, from its 44 bytes, as the program shows them:
// the library's, for an input of 44 + 2 * samplesInFile bytes (of unknown
// length for -1), from a WAV stream given the header alone.
std::string headerWarnings(const std::string& name, const std::string& header, long long samplesInFile)
{
    std::FILE* text = std::tmpfile();
    Warnings warnings(text);
    specgate_wav_events events;
    specgate_wav_events_init(&events, sizeof events);
    events.context = &warnings;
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
