// What a real-time host asks of run: no call of the allocator, at any block
// size, with the control changing as it runs (the counter sees every
// allocator call of the process, the plugin's and its C++ runtime's).
#include "allocation_counter.h"
#include "fixtures.h"
#include "plugin_host.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// That the counter counts at all: a test that passed because the plugin's
// calls went past it would say nothing.
TEST(AllocationCounter, SeesAllocationsOfThisProcess)
{
    long calls = 0;
    {
        const CountedAllocations counter;
        void* volatile memory = std::malloc(100);
        std::free(memory);
        int* volatile object = new int(1);
        delete object;
        calls = counter.calls();
    }
    EXPECT_EQ(calls, 4);
}

class PluginRun : public testing::TestWithParam<Standard> {};

TEST_P(PluginRun, AllocatesNothing)
{
    HostedPlugin plugin(GetParam());
    const std::vector<float> values = hostFloats(noise(40000, 9000, 5));
    std::vector<float> out(values.size());
    const float controls[] = {1.0f, 0.3f, 0.3f, 2.0f, 0.0f, 1e9f, 0.001f};
    long calls = 0;
    {
        const CountedAllocations counter;
        std::size_t done = 0;
        int call = 0;
        for (const std::size_t blockSize : {1, 37, 512, 4096, 8192, 8192, 8192, 4096, 511}) {
            plugin.setRedparam(controls[call++ % std::size(controls)]);
            plugin.run(values.data() + done, out.data() + done, blockSize);
            done += blockSize;
        }
        calls = counter.calls();
    }
    EXPECT_EQ(calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Standards, PluginRun, testing::Values(Standard::ladspa, Standard::lv2),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
