/*
 * Loads a built LADSPA or LV2 plugin and drives it through a table of functions, so that
 * HostedPlugin chooses the standard once, in its constructor. Construction instantiates the
 * plugin, connects its control and latency ports and activates it; each run connects the audio
 * buffers and processes them; destruction goes back in reverse order. runStream converts 16-bit
 * samples to floats, feeds them through in blocks and converts the output back, refusing values
 * that are not whole samples.
 */
#include "plugin_host.h"

#include <ladspa.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <stdexcept>

// The standard's calls, alike for both.
struct HostedPlugin::Entry {
    // Gives the instance that the other calls take, or null if the plugin refuses; a missing or
    // unexpected descriptor throws instead.
    void* (*instantiate)(void* library);
    void (*connect)(void* instance, std::uint32_t port, void* data);
    void (*activate)(void* instance);
    void (*run)(void* instance, std::uint32_t count);
    void (*deactivate)(void* instance);
    void (*cleanup)(void* instance);
};

namespace {

// The ports' indices, the same in both standards.
enum PortIndex : std::uint32_t { audioIn = 0, audioOut = 1, redparamControl = 2, latencyOutput = 3 };

// The library must hold exactly one plugin: index 0 gives a descriptor and index 1 gives null. The
// descriptor lives in the library, so the reference is good only until dlclose.
template <typename Descriptor>
const Descriptor& descriptorOf(void* library, const char* symbol)
{
    using Function = const Descriptor* (*)(std::uint32_t);
    const auto function = reinterpret_cast<Function>(dlsym(library, symbol));
    if (function == nullptr)
        throw std::runtime_error(std::string("no ") + symbol);
    const Descriptor* descriptor = function(0);
    if (descriptor == nullptr || function(1) != nullptr)
        throw std::runtime_error(std::string(symbol) + " does not give one plugin");
    return *descriptor;
}

// The plugin's calls are reached through the descriptor but take the handle, so the two travel
// together behind one void pointer.
struct LadspaInstance {
    const LADSPA_Descriptor* descriptor;
    LADSPA_Handle handle;
};

// The lambdas capture nothing, so they convert to plain function pointers; their order must be
// that of Entry's fields.
const HostedPlugin::Entry ladspaEntry = {
    [](void* library) -> void* {
        const LADSPA_Descriptor& descriptor = descriptorOf<LADSPA_Descriptor>(library, "ladspa_descriptor");
        LADSPA_Handle handle = descriptor.instantiate(&descriptor, 44100);
        return handle != nullptr ? new LadspaInstance{&descriptor, handle} : nullptr;
    },
    [](void* i, std::uint32_t port, void* data) {
        const auto& instance = *static_cast<LadspaInstance*>(i);
        instance.descriptor->connect_port(instance.handle, port, static_cast<LADSPA_Data*>(data));
    },
    [](void* i) {
        const auto& instance = *static_cast<LadspaInstance*>(i);
        instance.descriptor->activate(instance.handle);
    },
    [](void* i, std::uint32_t count) {
        const auto& instance = *static_cast<LadspaInstance*>(i);
        instance.descriptor->run(instance.handle, count);
    },
    [](void* i) {
        const auto& instance = *static_cast<LadspaInstance*>(i);
        instance.descriptor->deactivate(instance.handle);
    },
    [](void* i) {
        const auto* instance = static_cast<LadspaInstance*>(i);
        instance->descriptor->cleanup(instance->handle);
        delete instance;
    },
};

struct Lv2Instance {
    const LV2_Descriptor* descriptor;
    LV2_Handle handle;
};

const HostedPlugin::Entry lv2Entry = {
    [](void* library) -> void* {
        const LV2_Descriptor& descriptor = descriptorOf<LV2_Descriptor>(library, "lv2_descriptor");
        if (std::string(descriptor.URI) != "urn:specgate:lv2:specgate")
            throw std::runtime_error(std::string("lv2_descriptor gives ") + descriptor.URI);
        // LV2 takes the features as an array ended by null, so this one offers none; the bundle
        // path must end in a slash.
        const LV2_Feature* const noFeatures[] = {nullptr};
        LV2_Handle handle = descriptor.instantiate(&descriptor, 44100.0, SPECGATE_LV2_BUNDLE "/", noFeatures);
        return handle != nullptr ? new Lv2Instance{&descriptor, handle} : nullptr;
    },
    [](void* i, std::uint32_t port, void* data) {
        const auto& instance = *static_cast<Lv2Instance*>(i);
        instance.descriptor->connect_port(instance.handle, port, data);
    },
    [](void* i) {
        const auto& instance = *static_cast<Lv2Instance*>(i);
        instance.descriptor->activate(instance.handle);
    },
    [](void* i, std::uint32_t count) {
        const auto& instance = *static_cast<Lv2Instance*>(i);
        instance.descriptor->run(instance.handle, count);
    },
    [](void* i) {
        const auto& instance = *static_cast<Lv2Instance*>(i);
        instance.descriptor->deactivate(instance.handle);
    },
    [](void* i) {
        const auto* instance = static_cast<Lv2Instance*>(i);
        instance->descriptor->cleanup(instance->handle);
        delete instance;
    },
};

}  // namespace

std::string nameOf(Standard standard)
{
    return standard == Standard::ladspa ? "LADSPA" : "LV2";
}

HostedPlugin::HostedPlugin(Standard standard)
    : library(dlopen(standard == Standard::ladspa ? SPECGATE_LADSPA_PLUGIN : SPECGATE_LV2_BUNDLE "/specgate.so",
                     RTLD_NOW | RTLD_LOCAL)),
      entry(standard == Standard::ladspa ? &ladspaEntry : &lv2Entry)
{
    // The destructor does not run when a constructor throws, so the failure after this one closes
    // the library by hand.
    if (library == nullptr)
        throw std::runtime_error(dlerror());
    instance = entry->instantiate(library);
    if (instance == nullptr) {
        dlclose(library);
        throw std::runtime_error(nameOf(standard) + " plugin not instantiated");
    }
    // The plugin is given the addresses of these members, so they are connected once and must stay
    // where they are while it lives.
    entry->connect(instance, redparamControl, &redparam);
    entry->connect(instance, latencyOutput, &latencyPort);
    entry->activate(instance);
}

HostedPlugin::~HostedPlugin()
{
    entry->deactivate(instance);
    entry->cleanup(instance);
    // Last, because the code that cleanup runs is inside the library.
    dlclose(library);
}

// The buffers are connected anew on each call, so they need to last only until it returns. The
// cast is there because connect_port takes a non-const pointer even for an input.
void HostedPlugin::run(const float* in, float* out, std::size_t count)
{
    entry->connect(instance, audioIn, const_cast<float*>(in));
    entry->connect(instance, audioOut, out);
    entry->run(instance, static_cast<std::uint32_t>(count));
}

// Activation resets what the plugin remembers of earlier audio, while the instance and its port
// connections stay.
void HostedPlugin::restart()
{
    entry->deactivate(instance);
    entry->activate(instance);
}

// Dividing by a power of two is exact in float: 192 becomes 0.005859375, and -32768 becomes -1.
std::vector<float> hostFloats(const std::vector<std::int16_t>& samples)
{
    std::vector<float> values(samples.size());
    std::transform(samples.begin(), samples.end(), values.begin(),
                   [](std::int16_t sample) { return static_cast<float>(sample) / 32768.0f; });
    return values;
}

std::vector<std::int16_t> gridSamples(const std::vector<float>& values)
{
    std::vector<std::int16_t> samples(values.size());
    std::transform(values.begin(), values.end(), samples.begin(), [](float value) {
        const float scaled = value * 32768.0f;
        if (scaled != std::floor(scaled) || scaled < -32768.0f || scaled > 32767.0f)
            throw std::runtime_error("an output off the 16-bit grid: " + std::to_string(value));
        return static_cast<std::int16_t>(scaled);
    });
    return samples;
}

std::vector<std::int16_t> runStream(HostedPlugin& plugin, const std::vector<std::int16_t>& samples,
                                    std::size_t blockSize)
{
    std::vector<float> values = hostFloats(samples);
    // A block of silence pushes out the samples the plugin still holds back, so the result is 512
    // longer than the input and starts with the delay.
    values.resize(values.size() + 512, 0.0f);
    std::vector<float> out(values.size());
    // With 100 samples and a blockSize of 256, the 612 values go in as 256, 256 and 100. A
    // blockSize of 0 would never advance.
    for (std::size_t done = 0; done < values.size(); done += blockSize) {
        const std::size_t count = std::min(blockSize, values.size() - done);
        plugin.run(values.data() + done, out.data() + done, count);
    }
    return gridSamples(out);
}
