// lilv's own host, lv2apply (lilv-utils), which reads and writes the file
// through libsndfile and does not line a plugin up: the program's samples
// one block late.
#include "host_files.h"

namespace {

TEST(Lv2apply, GivesTheProgramsSamplesOneBlockLate)
{
    const TempDir dir;
    for (const int length : fileLengths) {
        SCOPED_TRACE(std::to_string(length) + " samples");
        const std::string name = "in" + std::to_string(length);
        const std::string expected = programsFile(dir, name, recording(length, length), "0.3");
        runHost(SPECGATE_LV2APPLY, {"-i", dir.path(name + ".wav"), "-o", dir.path("out.wav"), "-c", "redparam", "0.3",
                                    "urn:specgate:lv2:specgate"});
        EXPECT_EQ(hostSamples(dir.path("out.wav")), shiftedByLatency(decodeSamples(expected.substr(44))));
    }
}

}  // namespace
