// sox's ladspa effect, which does not line a plugin up: as it is, the
// program's samples one block late; with the padding and trim of the docs,
// the program's file. -D: sox would otherwise dither the plugin's output
// back to 16 bits.
#include "host_files.h"

namespace {

TEST(SoxLadspa, GivesTheProgramsSamplesOneBlockLate)
{
    const TempDir dir;
    for (const int length : fileLengths) {
        SCOPED_TRACE(std::to_string(length) + " samples");
        const std::string name = "in" + std::to_string(length);
        const std::string expected = programsFile(dir, name, recording(length, length), "0.3");
        runHost(SPECGATE_SOX, {"-D", dir.path(name + ".wav"), dir.path("out.wav"), "ladspa", "specgate", "specgate",
                               "0.3"});
        EXPECT_EQ(hostSamples(dir.path("out.wav")), shiftedByLatency(decodeSamples(expected.substr(44))));
    }
}

TEST(SoxLadspa, PaddedAndTrimmedGivesTheProgramsFileByteForByte)
{
    const TempDir dir;
    for (const int length : fileLengths) {
        SCOPED_TRACE(std::to_string(length) + " samples");
        const std::string name = "in" + std::to_string(length);
        const std::string expected = programsFile(dir, name, recording(length, length), "0.3");
        runHost(SPECGATE_SOX, {"-D", dir.path(name + ".wav"), dir.path("out.wav"), "pad", "0", "512s", "ladspa",
                               "specgate", "specgate", "0.3", "trim", "512s"});
        EXPECT_EQ(readFile(dir.path("out.wav")), expected);
    }
}

// sox gives a mono plugin the channels of a stereo file with -r, an
// instance each: each channel gated apart.
TEST(SoxLadspa, GatesEachChannelOfAStereoFileApart)
{
    const TempDir dir;
    const int frames = 4000;
    const std::vector<std::int16_t> left = recording(frames, 21);
    const std::vector<std::int16_t> right = noise(frames, 6000, 22);
    const std::vector<std::int16_t> interleaved = interleave(left, right);
    writeFile(dir.path("stereo.wav"), wavFile(interleaved, 2));
    const std::vector<std::int16_t> leftGated = decodeSamples(programsFile(dir, "left", left, "1").substr(44));
    const std::vector<std::int16_t> rightGated = decodeSamples(programsFile(dir, "right", right, "1").substr(44));

    runHost(SPECGATE_SOX, {"-D", dir.path("stereo.wav"), dir.path("out.wav"), "pad", "0", "512s", "ladspa", "-r",
                           "specgate", "specgate", "1", "trim", "512s"});
    const std::vector<std::int16_t> out = hostSamples(dir.path("out.wav"));
    ASSERT_EQ(out.size(), interleaved.size());
    EXPECT_EQ(channel(out, 0), leftGated);
    EXPECT_EQ(channel(out, 1), rightGated);
}

}  // namespace
