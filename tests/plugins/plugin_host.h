#pragma once

// A host for the built plugins inside a test: each standard's plugin
// loaded with dlopen and run as a host runs it, ports connected before each
// call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class Standard { ladspa, lv2 };
std::string nameOf(Standard standard);

// One instance, made and activated; deactivated and freed when destroyed.
class HostedPlugin {
public:
    explicit HostedPlugin(Standard standard);
    ~HostedPlugin();
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    // The control's value for the next calls of run.
    void setRedparam(float value) { redparam = value; }
    // in and out may be the same array.
    void run(const float* in, float* out, std::size_t count);
    // deactivate, then activate, as a host does between two streams.
    void restart();
    // What the latency port holds.
    float latency() const { return latencyPort; }

    // A standard's calls (plugin_host.cpp).
    struct Entry;

private:
    void* library;
    const Entry* entry;
    void* instance;
    float redparam = 1.0f;
    float latencyPort = -1.0f;
};

// 16-bit samples as a host hands them over, sample / 32768 ...
std::vector<float> hostFloats(const std::vector<std::int16_t>& samples);
// ... and back; each value must lie on the 16-bit grid.
std::vector<std::int16_t> gridSamples(const std::vector<float>& values);

// The samples through the plugin in calls of blockSize frames (the last one
// shorter), followed by a block of zeros that brings the last of them out;
// what comes out, latency and all.
std::vector<std::int16_t> runStream(HostedPlugin& plugin, const std::vector<std::int16_t>& samples,
                                    std::size_t blockSize);
