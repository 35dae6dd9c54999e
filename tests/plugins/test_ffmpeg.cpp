// ffmpeg's ladspa filter, which lines a plugin up by its latency port
// (latency=1), and its lv2 filter, which does not.
#include "host_files.h"

namespace {

std::string ladspaFilter(const std::string& redparam)
{
    return "ladspa=file=specgate:plugin=specgate:controls=c0=" + redparam + ":latency=1";
}

// The URI's colons escaped twice, for the filter graph and for the
// filter's options.
std::string lv2Filter(const std::string& redparam)
{
    return R"(lv2=p=urn\\:specgate\\:lv2\\:specgate:c=redparam=)" + redparam;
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

// A stereo file of two different channels, and the program's output for
// each channel's own mono file.
struct StereoFile {
    explicit StereoFile(const TempDir& dir)
        : left(recording(frames, 11)), right(noise(frames, 6000, 12)),
          leftGated(decodeSamples(programsFile(dir, "left", left, "0.5").substr(44))),
          rightGated(decodeSamples(programsFile(dir, "right", right, "0.5").substr(44))), path(dir.path("stereo.wav"))
    {
        writeFile(path, wavFile(interleave(left, right), 2));
    }

    static constexpr int frames = 9000;
    std::vector<std::int16_t> left, right, leftGated, rightGated;
    std::string path;
};

// One instance a channel, each channel gated apart: the program run on
// each channel's own file, where the program itself would gate the
// interleaved stream as one.
TEST(FfmpegLadspa, GatesEachChannelOfAStereoFileApart)
{
    const TempDir dir;
    const StereoFile stereo(dir);
    ffmpeg(stereo.path, ladspaFilter("0.5"), dir.path("out.wav"));
    const std::vector<std::int16_t> out = hostSamples(dir.path("out.wav"));
    ASSERT_EQ(out.size(), 2u * StereoFile::frames);
    EXPECT_EQ(channel(out, 0), stereo.leftGated);
    EXPECT_EQ(channel(out, 1), stereo.rightGated);
}

// The lv2 filter runs one instance, and mixes a stereo input down to the
// plugin's one channel: the docs' graph splits the channels, an instance
// each, and merges them again.
TEST(FfmpegLv2, GatesEachChannelApartInTheDocsGraph)
{
    const TempDir dir;
    const StereoFile stereo(dir);
    runHost(SPECGATE_FFMPEG, {"-nostdin", "-v", "error", "-y", "-i", stereo.path, "-filter_complex",
                              "[0:a]channelsplit=channel_layout=stereo[l][r];[l]" + lv2Filter("0.5") + "[lg];[r]" + lv2Filter("0.5") +
                                  "[rg];[lg][rg]amerge=inputs=2[a]",
                              "-map", "[a]", "-c:a", "pcm_s16le", "-bitexact", dir.path("out.wav")});
    const std::vector<std::int16_t> out = hostSamples(dir.path("out.wav"));
    ASSERT_EQ(out.size(), 2u * StereoFile::frames);
    EXPECT_EQ(channel(out, 0), shiftedByLatency(stereo.leftGated));
    EXPECT_EQ(channel(out, 1), shiftedByLatency(stereo.rightGated));
}

// No latency compensation in the lv2 filter: the program's samples one
// block late, the output as long as the input, so that the last block's
// worth of the program's samples is not in it.
TEST(FfmpegLv2, GivesTheProgramsSamplesOneBlockLate)
{
    const TempDir dir;
    for (const int length : fileLengths) {
        SCOPED_TRACE(std::to_string(length) + " samples");
        const std::string name = "in" + std::to_string(length);
        const std::string expected = programsFile(dir, name, recording(length, length), "0.3");
        ffmpeg(dir.path(name + ".wav"), lv2Filter("0.3"), dir.path("out.wav"));
        EXPECT_EQ(hostSamples(dir.path("out.wav")), shiftedByLatency(decodeSamples(expected.substr(44))));
    }
}

}  // namespace
