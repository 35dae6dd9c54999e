// ffmpeg's ladspa filter, which lines a plugin up by its latency port
// (latency=1), and its lv2 filter, which does not.
#include "host_files.h"

namespace {

std::string ladspaFilter(const std::string& redparam)
{
    return "ladspa=file=specgate:plugin=specgate:controls=c0=" + redparam + ":latency=1";
}

void ffmpeg(const std::string& in, const std::string& filter, const std::string& out)
{
    runHost(SPECGATE_FFMPEG, {"-nostdin", "-v", "error", "-y", "-i", in, "-af", filter, "-c:a", "pcm_s16le",
                              "-bitexact", out});
}

// The file's end too: ffmpeg feeds the plugin latency samples of silence
// after the input, which complete the last short block with the zeros that
// the program pads it with.
TEST(FfmpegLadspa, WithLatencyGivesTheProgramsFileByteForByte)
{
    const TempDir dir;
    for (const int length : fileLengths) {
        for (const std::string redparam : {"1", "0.3"}) {
            SCOPED_TRACE(std::to_string(length) + " samples, redparam " + redparam);
            const std::string name = "in" + std::to_string(length);
            const std::string expected = programsFile(dir, name, recording(length, length), redparam);
            ffmpeg(dir.path(name + ".wav"), ladspaFilter(redparam), dir.path("out.wav"));
            EXPECT_EQ(readFile(dir.path("out.wav")), expected);
        }
    }
}

// The control's default is the program's.
TEST(FfmpegLadspa, DefaultRedparamIsTheProgramsDefault)
{
    const TempDir dir;
    writeFile(dir.path("in.wav"), wavFile(recording(5000, 2)));
    ASSERT_EQ(specgate({dir.path("in.wav"), dir.path("gated.wav")}).status, 0);
    ffmpeg(dir.path("in.wav"), "ladspa=file=specgate:plugin=specgate:latency=1", dir.path("out.wav"));
    EXPECT_EQ(readFile(dir.path("out.wav")), readFile(dir.path("gated.wav")));
}

// One instance a channel, each channel gated apart: the program run on
// each channel's own file, where the program itself would gate the
// interleaved stream as one.
TEST(FfmpegLadspa, GatesEachChannelOfAStereoFileApart)
{
    const TempDir dir;
    const int frames = 9000;
    const std::vector<std::int16_t> left = recording(frames, 11);
    const std::vector<std::int16_t> right = noise(frames, 6000, 12);
    const std::vector<std::int16_t> interleaved = interleave(left, right);
    writeFile(dir.path("stereo.wav"), wavFile(interleaved, 2));
    const std::vector<std::int16_t> leftGated = decodeSamples(programsFile(dir, "left", left, "0.5").substr(44));
    const std::vector<std::int16_t> rightGated = decodeSamples(programsFile(dir, "right", right, "0.5").substr(44));

    ffmpeg(dir.path("stereo.wav"), ladspaFilter("0.5"), dir.path("out.wav"));
    const std::vector<std::int16_t> out = hostSamples(dir.path("out.wav"));
    ASSERT_EQ(out.size(), interleaved.size());
    EXPECT_EQ(channel(out, 0), leftGated);
    EXPECT_EQ(channel(out, 1), rightGated);
}

// The URI's colons escaped twice, for the filter graph and for the
// filter's options. No latency compensation in the lv2 filter: the program's samples one
// block late, the output as long as the input, so that the last block's
// worth of the program's samples is not in it.
TEST(FfmpegLv2, GivesTheProgramsSamplesOneBlockLate)
{
    const TempDir dir;
    for (const int length : fileLengths) {
        SCOPED_TRACE(std::to_string(length) + " samples");
        const std::string name = "in" + std::to_string(length);
        const std::string expected = programsFile(dir, name, recording(length, length), "0.3");
        ffmpeg(dir.path(name + ".wav"), R"(lv2=p=urn\\:specgate\\:lv2\\:specgate:c=redparam=0.3)", dir.path("out.wav"));
        EXPECT_EQ(hostSamples(dir.path("out.wav")), shiftedByLatency(decodeSamples(expected.substr(44))));
    }
}

}  // namespace
