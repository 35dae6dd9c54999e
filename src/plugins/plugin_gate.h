#pragma once

#include "specgate.h"

#include "arithmetic/gate.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace specgate_plugin {

// The gate as an audio plugin runs it: mono floats in calls of any length,
// gated in blocks of 512 by the program's arithmetic, and given back one
// block late. Each input value is taken to the 16-bit grid first (value x
// becomes the sample floor(x * 32768 + 0.5), saturated, NaN as 0), so that
// 16-bit material, which hosts hand over as sample / 32768 exactly, keeps
// its samples; every output is a gated sample / 32768. Everything it needs
// is made when it is made: run allocates nothing, takes no lock and does no
// I/O.
class PluginGate {
public:
    // Output sample t is gated sample t - latency: a block is gated once its
    // last sample is in, and comes out while the next one goes in.
    static constexpr std::size_t latency = SPECGATE_BLOCK_SIZE;

    // May throw std::bad_alloc.
    PluginGate();

    // Forgets the stream: what is pending in and out, as a host's activate
    // and deactivate ask. The next output is latency samples of silence.
    void clear();

    // redparam as the host's control holds it; from the next block that is
    // gated on.
    void setRedparam(float redparam);

    // count samples of in to out; in and out may be the same array (a host
    // may run a plugin in place).
    void run(const float* in, float* out, std::size_t count);

private:
    specgate_internal::BlockGate gate;
    float lastRedparam;
    std::array<std::int16_t, latency> incoming{};
    std::array<std::int16_t, latency> outgoing{};
    std::size_t position = 0;  // of the next sample in incoming and outgoing
};

// The program reads redparam as text (atof); a host's control is a float.
// The double the program would read from the float's shortest decimal
// form, so that a host told 0.3 (the float nearest 0.3) gates as
// `specgate in.wav out.wav 0.3` does (with the double nearest 0.3).
double programsRedparam(float control);

// The 16-bit sample that a host's float stands for (see PluginGate).
std::int16_t toSample(float value);

}  // namespace specgate_plugin
