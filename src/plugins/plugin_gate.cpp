#include "plugin_gate.h"

#include <algorithm>
#include <bit>
#include <charconv>

namespace specgate_plugin {

namespace {

constexpr float defaultRedparam = 1.0f;  // the program's

}  // namespace

double programsRedparam(float control)
{
    // Shortest form of a float: at most 9 digits, a sign, a point and an
    // exponent; "inf" and "nan" read back as themselves.
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, control);
    double redparam = 0.0;
    std::from_chars(text, written.ptr, redparam);
    return redparam;
}

std::int16_t toSample(float value)
{
    // floor(value * 32768 + 0.5), saturated, without std::floor, which is
    // a call of the C library per sample where the target has no rounding
    // instruction (SSE2): with it, the plugin took 3.5 ns a sample in
    // bench/bench_plugin (calls of 512 frames), this way 2.9 ns. value *
    // 32768 and the half are exact in double, and floor is the truncation,
    // less one where that rounded up.
    double shifted = static_cast<double>(value) * 32768.0 + 0.5;
    shifted = shifted == shifted ? shifted : 0.0;  // NaN as silence
    shifted = std::min(std::max(shifted, -32768.0), 32767.0);
    const int truncated = static_cast<int>(shifted);
    return static_cast<std::int16_t>(truncated - (truncated > shifted ? 1 : 0));
}

PluginGate::PluginGate()
    : gate(static_cast<std::int16_t>(latency), programsRedparam(defaultRedparam)), lastRedparam(defaultRedparam)
{
}

void PluginGate::clear()
{
    incoming.fill(0);
    outgoing.fill(0);
    position = 0;
}

void PluginGate::setRedparam(float redparam)
{
    // Bitwise, so that a NaN that stays is not converted again every call.
    if (std::bit_cast<std::uint32_t>(redparam) == std::bit_cast<std::uint32_t>(lastRedparam))
        return;
    gate.setRedparam(programsRedparam(redparam));
    lastRedparam = redparam;
}

void PluginGate::run(const float* in, float* out, std::size_t count)
{
    while (count > 0) {
        const std::size_t n = std::min(count, latency - position);
        // Every input of the stretch is read before any output is written,
        // for a host that runs in place.
        std::transform(in, in + n, incoming.begin() + position, toSample);
        std::transform(outgoing.begin() + position, outgoing.begin() + position + n, out,
                       [](std::int16_t sample) { return static_cast<float>(sample) / 32768.0f; });
        in += n;
        out += n;
        count -= n;
        position += n;
        if (position == latency) {
            gate.processBlock(incoming.data(), static_cast<std::int16_t>(latency), outgoing.data());
            position = 0;
        }
    }
}

}  // namespace specgate_plugin
