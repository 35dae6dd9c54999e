#pragma once

#include "plugin_gate.h"

#include <cstddef>
#include <cstdint>

namespace specgate_plugin {

// The ports of both plugins, LADSPA's and LV2's, in this order (LV2's
// specgate.ttl gives the same indices, symbols and ranges).
enum Port : std::uint32_t { input = 0, output = 1, redparam = 2, latency = 3, portCount = 4 };

// redparam's range for a host's slider, logarithmic: 1 (the program's
// default) sits at three fifths of it. Above about 51.2 every bin is cleared
// (no bin of 512 samples in [-1, 1) reaches 512), and the plugin takes any
// value, 0 and below (nothing cleared) included, as the program does: the
// range is a hint, which some hosts enforce.
constexpr float redparamMinimum = 0.001f;
constexpr float redparamMaximum = 100.0f;

// One instance as a host of either standard drives it: the gate and the
// ports the host connects (floats in both). The latency port is written
// whenever it is connected and after every run, for hosts that read it
// before the first run and for those that read it after.
class PluginInstance {
public:
    // Unknown ports are ignored.
    void connect(std::uint32_t port, void* data);
    // activate and deactivate.
    void clear() { gate.clear(); }
    void run(std::size_t count);

private:
    void reportLatency();

    PluginGate gate;
    const float* in = nullptr;
    float* out = nullptr;
    const float* control = nullptr;
    float* latencyOut = nullptr;
};

// For a standard's instantiate: nullptr when there is no memory for it.
PluginInstance* newInstance();

}  // namespace specgate_plugin
