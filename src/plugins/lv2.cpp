// The gate as an LV2 plugin, urn:specgate:lv2:specgate: the same ports as
// the LADSPA plugin, described in specgate.ttl.
#include "plugin_gate.h"
#include "plugin_ports.h"

#include <lv2/core/lv2.h>

#include <new>

namespace specgate_plugin {
namespace {

constexpr const char* uri = "urn:specgate:lv2:specgate";

struct Lv2Instance {
    PluginGate gate;
    const float* input = nullptr;
    float* output = nullptr;
    const float* redparam = nullptr;
    float* latency = nullptr;
};

Lv2Instance* instanceOf(LV2_Handle handle)
{
    return static_cast<Lv2Instance*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*)
{
    try {
        return new Lv2Instance;
    } catch (const std::bad_alloc&) {
        return nullptr;  // the host's sign that the plugin could not be made
    }
}

void connectPort(LV2_Handle handle, uint32_t port, void* data)
{
    Lv2Instance& instance = *instanceOf(handle);
    switch (port) {
    case Port::input: instance.input = static_cast<const float*>(data); break;
    case Port::output: instance.output = static_cast<float*>(data); break;
    case Port::redparam: instance.redparam = static_cast<const float*>(data); break;
    case Port::latency: instance.latency = static_cast<float*>(data); break;
    }
}

void activate(LV2_Handle handle)
{
    instanceOf(handle)->gate.clear();
}

void run(LV2_Handle handle, uint32_t count)
{
    Lv2Instance& instance = *instanceOf(handle);
    if (instance.redparam != nullptr)
        instance.gate.setRedparam(*instance.redparam);
    instance.gate.run(instance.input, instance.output, count);
    if (instance.latency != nullptr)  // connectionOptional
        *instance.latency = static_cast<float>(PluginGate::latency);
}

void deactivate(LV2_Handle handle)
{
    instanceOf(handle)->gate.clear();
}

void cleanup(LV2_Handle handle)
{
    delete instanceOf(handle);
}

const void* extensionData(const char*)
{
    return nullptr;
}

const LV2_Descriptor descriptor = {
    .URI = uri,
    .instantiate = instantiate,
    .connect_port = connectPort,
    .activate = activate,
    .run = run,
    .deactivate = deactivate,
    .cleanup = cleanup,
    .extension_data = extensionData,
};

}  // namespace
}  // namespace specgate_plugin

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &specgate_plugin::descriptor : nullptr;
}
