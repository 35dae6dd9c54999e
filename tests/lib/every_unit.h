#pragma once

// What the tests that run once on every vector unit share: a fixture that
// skips, visibly, a unit that this build or machine lacks; the unit's name
// as the last part of each test's name (EveryUnit/Suite.Test/avx2); and
// blocks of many kinds to gate.

#include "arithmetic/kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace specgate_internal {

// How gtest shows a unit in a test's parameter.
inline void PrintTo(VectorUnit unit, std::ostream* out)
{
    *out << vectorUnitName(unit);
}

}  // namespace specgate_internal

class OnEveryUnit : public ::testing::TestWithParam<specgate_internal::VectorUnit> {
protected:
    void SetUp() override
    {
        if (!specgate_internal::isAvailable(GetParam()))
            GTEST_SKIP() << specgate_internal::vectorUnitName(GetParam()) << " is not available here";
    }
    specgate_internal::VectorUnit unit() const { return GetParam(); }
};

// For INSTANTIATE_TEST_SUITE_P(EveryUnit, Suite, ::testing::ValuesIn(allVectorUnits), unitName).
inline std::string unitName(const ::testing::TestParamInfo<specgate_internal::VectorUnit>& info)
{
    return specgate_internal::vectorUnitName(info.param);
}

// Blocks of 512 samples of many kinds: noise at several levels, tones,
// impulses, silence, full scale and sparse spikes.
inline std::vector<std::vector<std::int16_t>> testBlocks()
{
    constexpr int N = 512;
    std::mt19937 rng(2026);
    std::vector<std::vector<std::int16_t>> blocks;
    for (int amplitude : {1, 30, 1000, 32767}) {
        for (int r = 0; r < 20; ++r) {
            std::uniform_int_distribution<int> value(-amplitude, amplitude);
            std::vector<std::int16_t> b(N);
            for (auto& s : b)
                s = static_cast<std::int16_t>(value(rng));
            blocks.push_back(b);
        }
    }
    for (int bin : {1, 7, 64, 200, 255}) {
        std::vector<std::int16_t> b(N);
        for (int i = 0; i < N; ++i)
            b[i] = static_cast<std::int16_t>(std::lround(20000 * std::sin(2 * M_PI * bin * i / N + 0.3)));
        blocks.push_back(b);
    }
    for (int position : {0, 1, 255, 511}) {
        std::vector<std::int16_t> b(N, 0);
        b[position] = -32768;
        blocks.push_back(b);
    }
    blocks.push_back(std::vector<std::int16_t>(N, 0));
    blocks.push_back(std::vector<std::int16_t>(N, 32767));
    blocks.push_back(std::vector<std::int16_t>(N, -32768));
    std::vector<std::int16_t> square(N);
    for (int i = 0; i < N; ++i)
        square[i] = (i / 64) % 2 ? -32768 : 32767;
    blocks.push_back(square);
    return blocks;
}
