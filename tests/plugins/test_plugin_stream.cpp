// Both plugins run in this process as a host runs them, held to the plain
// reference arithmetic: the program's samples, one block late, whatever the
// host's block size.
#include "fixtures.h"
#include "plugin_host.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace {

constexpr std::size_t latency = 512;

// A tone that comes and goes over noise, so that some blocks keep bins and
// some are gated to silence, with a few full-scale samples that gating
// pushes past the 16-bit range; a length that is no multiple of the block.
std::vector<std::int16_t> signal()
{
    std::vector<std::int16_t> samples = noise(3 * 8192 + 777, 400, 7);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double envelope = std::max(0.0, std::sin(2 * M_PI * static_cast<double>(i) / 9000.0));
        samples[i] = static_cast<std::int16_t>(samples[i] + 12000.0 * envelope * std::sin(0.05 * static_cast<double>(i)));
    }
    for (std::size_t i = 5000; i < 5010; ++i)
        samples[i] = (i % 2 == 0) ? 32767 : -32768;
    return samples;
}

// What the plugin gives for the samples: latency samples of silence, then
// the program's, the last short block padded as the program pads it (the
// zeros that runStream feeds after the samples).
std::vector<std::int16_t> expectedOutput(const std::vector<std::int16_t>& samples, double redparam)
{
    std::vector<std::int16_t> expected(latency, 0);
    const std::vector<std::int16_t> gated = reference::gateStream(samples, redparam).samples;
    expected.insert(expected.end(), gated.begin(), gated.end());
    return expected;
}

class PluginBlockSize : public testing::TestWithParam<std::tuple<Standard, std::size_t>> {};

TEST_P(PluginBlockSize, GivesTheProgramsSamplesOneBlockLate)
{
    const auto [standard, blockSize] = GetParam();
    const std::vector<std::int16_t> samples = signal();
    HostedPlugin plugin(standard);
    EXPECT_EQ(runStream(plugin, samples, blockSize), expectedOutput(samples, 1.0));
    EXPECT_EQ(plugin.latency(), 512.0f);
}

INSTANTIATE_TEST_SUITE_P(HostBlockSizes, PluginBlockSize,
                         testing::Combine(testing::Values(Standard::ladspa, Standard::lv2),
                                          testing::Values(1, 37, 512, 4096, 8192)),
                         [](const auto& info) {
                             return nameOf(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param));
                         });

class Plugin : public testing::TestWithParam<Standard> {};

TEST_P(Plugin, RunsInPlace)
{
    const std::vector<std::int16_t> samples = signal();
    HostedPlugin plugin(GetParam());
    std::vector<float> values = hostFloats(samples);
    values.resize(values.size() + latency, 0.0f);
    for (std::size_t done = 0; done < values.size(); done += 1000) {
        const std::size_t count = std::min<std::size_t>(1000, values.size() - done);
        plugin.run(values.data() + done, values.data() + done, count);
    }
    EXPECT_EQ(gridSamples(values), expectedOutput(samples, 1.0));
}

// The control's float read as the program reads its argument's text: the
// host's 0.3 is the program's 0.3; 0 and negative values clear nothing, a
// huge one everything (the ranges that hosts show are hints). A first block
// of a constant 192 has one bin, 0, of magnitude 3 exactly: 10 x 0.3 is 3 in
// double, so the program keeps it, where 10 x the float 0.3 is above 3.
TEST_P(Plugin, TakesRedparamAsTheProgramDoes)
{
    std::vector<std::int16_t> samples = signal();
    std::fill(samples.begin(), samples.begin() + latency, 192);
    const struct {
        float control;
        double programs;
    } cases[] = {{0.3f, 0.3}, {2.5f, 2.5}, {0.0f, 0.0}, {-1.0f, -1.0}, {1e9f, 1e9}, {0.001f, 0.001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        HostedPlugin plugin(GetParam());
        plugin.setRedparam(c.control);
        EXPECT_EQ(runStream(plugin, samples, 4096), expectedOutput(samples, c.programs));
    }
}

// A change of the control applies from the next block gated: the blocks
// completed before it keep the old value.
TEST_P(Plugin, ChangesRedparamFromTheNextBlock)
{
    const std::vector<std::int16_t> samples = signal();
    const std::vector<float> values = hostFloats(samples);
    HostedPlugin plugin(GetParam());
    std::vector<float> out(values.size());
    plugin.run(values.data(), out.data(), 3 * latency + 100);  // three blocks gated at 1
    plugin.setRedparam(0.3f);
    plugin.run(values.data() + 3 * latency + 100, out.data() + 3 * latency + 100, values.size() - 3 * latency - 100);

    const std::vector<std::int16_t> firstBlocks(samples.begin(), samples.begin() + 3 * latency);
    const std::vector<std::int16_t> rest(samples.begin() + 3 * latency, samples.end());
    std::vector<std::int16_t> expected = expectedOutput(firstBlocks, 1.0);
    const std::vector<std::int16_t> later = reference::gateStream(rest, 0.3).samples;
    expected.insert(expected.end(), later.begin(), later.end());
    expected.resize(samples.size());
    EXPECT_EQ(gridSamples(out), expected);
}

// deactivate and activate forget what was pending: the next stream comes
// out as from a new instance.
TEST_P(Plugin, RestartForgetsWhatWasPending)
{
    const std::vector<std::int16_t> samples = signal();
    HostedPlugin plugin(GetParam());
    const std::vector<float> other = hostFloats(noise(700, 20000, 3));
    std::vector<float> ignored(other.size());
    plugin.run(other.data(), ignored.data(), other.size());
    plugin.restart();
    EXPECT_EQ(runStream(plugin, samples, 512), expectedOutput(samples, 1.0));
}

// Material off the 16-bit grid (24-bit, float) is taken to the nearest
// sample first, halves up, beyond full scale saturated, NaN as silence: it
// gates as the 16-bit file of those samples does.
TEST_P(Plugin, RoundsOffGridInputToSixteenBitsFirst)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        std::int16_t sample;
    } cases[] = {{1000.25f / 32768, 1000}, {1000.5f / 32768, 1001},   {-1000.5f / 32768, -1000},
                 {-1000.75f / 32768, -1001}, {1.5f, 32767},           {-1.5f, -32768},
                 {inf, 32767},              {-inf, -32768},           {nan, 0},
                 {32767.4f / 32768, 32767}};
    std::vector<float> values;
    std::vector<std::int16_t> samples;
    // Each value in a block of noise of its own.
    for (const auto& c : cases) {
        const std::vector<std::int16_t> block = noise(latency, 8000, static_cast<unsigned>(samples.size() + 1));
        const std::vector<float> blockValues = hostFloats(block);
        values.insert(values.end(), blockValues.begin(), blockValues.end());
        samples.insert(samples.end(), block.begin(), block.end());
        values[values.size() - 100] = c.value;
        samples[samples.size() - 100] = c.sample;
    }
    values.resize(values.size() + latency, 0.0f);
    HostedPlugin plugin(GetParam());
    plugin.setRedparam(0.0f);  // nothing cleared: the output is the input's samples
    std::vector<float> out(values.size());
    plugin.run(values.data(), out.data(), values.size());
    EXPECT_EQ(gridSamples(out), expectedOutput(samples, 0.0));
}

INSTANTIATE_TEST_SUITE_P(Standards, Plugin, testing::Values(Standard::ladspa, Standard::lv2),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
