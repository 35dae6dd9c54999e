#pragma once

// What the tests that run the plugins in sox and ffmpeg share: mono and
// stereo 16-bit files made here, the program's run on them, and the hosts
// finding the built plugins through LADSPA_PATH and LV2_PATH, as the docs
// tell users to.

#include "fixtures.h"
#include "program_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

inline constexpr std::size_t latency = 512;

inline RunOptions hostOptions()
{
    RunOptions options;
    options.environment = {"LADSPA_PATH=" SPECGATE_LADSPA_DIR, "LV2_PATH=" SPECGATE_LV2_DIR};
    options.timeoutSeconds = 120;
    return options;
}

// Runs a host; a failure shows what it said.
inline void runHost(const std::string& host, const std::vector<std::string>& args)
{
    const RunResult run = runProgram(host, args, hostOptions());
    ASSERT_EQ(run.status, 0) << host << ": " << run.err;
}

// A tone that comes and goes over hiss, as the recordings that people clean;
// from 512 samples on, the first block is a constant 192, whose one bin, 0,
// has the magnitude 3 exactly: kept at the program's 0.3 (10 x 0.3 is 3 in
// double), cleared at the float 0.3 taken as a double (10 x it is above
// 3), so that only redparam read as the program reads it passes.
inline std::vector<std::int16_t> recording(int count, unsigned seed)
{
    std::vector<std::int16_t> samples = noise(count, 300, seed);
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(samples[i] + 9000 * std::sin(0.03 * i) * std::fabs(std::sin(i / 3000.0)));
    if (count >= 512)
        std::fill(samples.begin(), samples.begin() + 512, 192);
    return samples;
}

// The program's output file for the samples, as `specgate in out redparam`.
inline std::string programsFile(const TempDir& dir, const std::string& name, const std::vector<std::int16_t>& samples,
                                const std::string& redparam)
{
    writeFile(dir.path(name + ".wav"), wavFile(samples));
    const RunResult run = specgate({dir.path(name + ".wav"), dir.path(name + ".gated.wav"), redparam});
    EXPECT_EQ(run.status, 0) << run.err;
    return readFile(dir.path(name + ".gated.wav"));
}

// The samples of a host's 16-bit WAV output (a canonical 44-byte header).
inline std::vector<std::int16_t> hostSamples(const std::string& path)
{
    const std::string bytes = readFile(path);
    EXPECT_GE(bytes.size(), 44u) << path;
    return bytes.size() < 44 ? std::vector<std::int16_t>{} : decodeSamples(bytes.substr(44));
}

// The program's samples one block late, as long as the input: what a host
// that does not line the plugin up gives.
inline std::vector<std::int16_t> shiftedByLatency(const std::vector<std::int16_t>& gated)
{
    std::vector<std::int16_t> shifted(latency, 0);
    shifted.insert(shifted.end(), gated.begin(), gated.end());
    shifted.resize(gated.size());
    return shifted;
}

inline std::vector<std::int16_t> interleave(const std::vector<std::int16_t>& left, const std::vector<std::int16_t>& right)
{
    std::vector<std::int16_t> frames;
    for (std::size_t i = 0; i < left.size(); ++i)
        frames.insert(frames.end(), {left[i], right[i]});
    return frames;
}

// Channel 0 or 1 of a stereo stream.
inline std::vector<std::int16_t> channel(const std::vector<std::int16_t>& frames, std::size_t index)
{
    std::vector<std::int16_t> samples;
    for (std::size_t i = index; i < frames.size(); i += 2)
        samples.push_back(frames[i]);
    return samples;
}

// Lengths: shorter than a block, a block and one, many blocks and a part.
inline const int fileLengths[] = {100, 513, 3 * 512, 26460};
