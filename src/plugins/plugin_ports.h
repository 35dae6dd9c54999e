#pragma once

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

}  // namespace specgate_plugin
