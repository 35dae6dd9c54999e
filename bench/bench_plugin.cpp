// The LADSPA plugin's cost per sample, loaded and run as a host runs it
// (plugin_host of tests/plugins), in calls of each host block size, beside
// the program's gate over the same samples (BlockGate, block after block,
// without the program's file I/O): what the plugin adds is the conversion
// of floats to samples and back, and its calls.
#include "arithmetic/gate.h"
#include "plugin_host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int rate = 44100;

// Ten seconds of run.py's signals: "mixed", a tone that comes and goes over
// hiss (about half the blocks gated to silence), or "dense", loud noise in
// every block.
std::vector<std::int16_t> signal(bool dense)
{
    std::mt19937 rng(12345);
    std::normal_distribution<double> gauss(0.0, dense ? 0.3 : 0.02);
    std::vector<std::int16_t> samples(10 * rate);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double value = gauss(rng);
        if (!dense)
            value += 0.25 * std::sin(2 * M_PI * 440 * t) * std::max(0.0, std::sin(2 * M_PI * 0.1 * t));
        samples[i] = static_cast<std::int16_t>(std::clamp(32768 * value, -32768.0, 32767.0));
    }
    return samples;
}

void pluginRun(benchmark::State& state, bool dense)
{
    const auto blockSize = static_cast<std::size_t>(state.range(0));
    const std::vector<float> in = hostFloats(signal(dense));
    std::vector<float> out(in.size());
    HostedPlugin plugin(Standard::ladspa);
    for (auto _ : state) {
        for (std::size_t done = 0; done < in.size(); done += blockSize)
            plugin.run(in.data() + done, out.data() + done, std::min(blockSize, in.size() - done));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}

void programsGate(benchmark::State& state, bool dense)
{
    const std::vector<std::int16_t> in = signal(dense);
    std::vector<std::int16_t> out(in.size() + 512);
    specgate_internal::BlockGate gate(512, 1.0);
    for (auto _ : state) {
        for (std::size_t done = 0; done + 512 <= in.size(); done += 512)
            gate.processBlock(in.data() + done, 512, out.data() + done);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size() / 512 * 512));
}

}  // namespace

BENCHMARK_CAPTURE(pluginRun, mixed, false)->Arg(1)->Arg(37)->Arg(512)->Arg(4096)->Arg(8192);
BENCHMARK_CAPTURE(pluginRun, dense, true)->Arg(1)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(programsGate, mixed, false);
BENCHMARK_CAPTURE(programsGate, dense, true);
BENCHMARK_MAIN();
