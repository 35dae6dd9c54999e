// The gate as a LADSPA plugin: ladspa_descriptor(0) is specgate, one mono
// input and output, the redparam control and the latency output that hosts
// read (by its name, "latency") to line the output up.
#include "plugin_gate.h"
#include "plugin_ports.h"

#include <ladspa.h>

#include <new>

namespace specgate_plugin {
namespace {

struct LadspaInstance {
    PluginGate gate;
    const LADSPA_Data* input = nullptr;
    LADSPA_Data* output = nullptr;
    const LADSPA_Data* redparam = nullptr;
    LADSPA_Data* latency = nullptr;

    void reportLatency()
    {
        if (latency != nullptr)
            *latency = static_cast<LADSPA_Data>(PluginGate::latency);
    }
};

LadspaInstance* instanceOf(LADSPA_Handle handle)
{
    return static_cast<LadspaInstance*>(handle);
}

LADSPA_Handle instantiate(const LADSPA_Descriptor*, unsigned long)
{
    try {
        return new LadspaInstance;
    } catch (const std::bad_alloc&) {
        return nullptr;  // the host's sign that the plugin could not be made
    }
}

void connectPort(LADSPA_Handle handle, unsigned long port, LADSPA_Data* data)
{
    LadspaInstance& instance = *instanceOf(handle);
    switch (port) {
    case Port::input: instance.input = data; break;
    case Port::output: instance.output = data; break;
    case Port::redparam: instance.redparam = data; break;
    case Port::latency:
        instance.latency = data;
        instance.reportLatency();  // for a host that reads it before the first run
        break;
    }
}

void activate(LADSPA_Handle handle)
{
    instanceOf(handle)->gate.clear();
    instanceOf(handle)->reportLatency();
}

void run(LADSPA_Handle handle, unsigned long count)
{
    LadspaInstance& instance = *instanceOf(handle);
    if (instance.redparam != nullptr)
        instance.gate.setRedparam(*instance.redparam);
    instance.gate.run(instance.input, instance.output, count);
    instance.reportLatency();
}

void deactivate(LADSPA_Handle handle)
{
    instanceOf(handle)->gate.clear();
}

void cleanup(LADSPA_Handle handle)
{
    delete instanceOf(handle);
}

constexpr LADSPA_PortDescriptor portDescriptors[portCount] = {
    LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO,
    LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO,
    LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL,
    LADSPA_PORT_OUTPUT | LADSPA_PORT_CONTROL,
};
const char* const portNames[portCount] = {"Input", "Output", "redparam", "latency"};
constexpr LADSPA_PortRangeHint portHints[portCount] = {
    {0, 0.0f, 0.0f},
    {0, 0.0f, 0.0f},
    {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_LOGARITHMIC | LADSPA_HINT_DEFAULT_1,
     redparamMinimum, redparamMaximum},
    // A default for an output too: sox's ladspa effect asks an argument for
    // every control port that has none, outputs included.
    {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_INTEGER | LADSPA_HINT_DEFAULT_MAXIMUM, 0.0f,
     static_cast<float>(PluginGate::latency)},
};

const LADSPA_Descriptor descriptor = {
    // Not from ladspa.org's register of ranges; label and file name say
    // which plugin it is, and this number stays.
    .UniqueID = 5457665,
    .Label = "specgate",
    .Properties = LADSPA_PROPERTY_HARD_RT_CAPABLE,
    .Name = "specgate spectral gate (exact on 16-bit material)",
    .Maker = "The specgate developers",
    .Copyright = "MIT",
    .PortCount = portCount,
    .PortDescriptors = portDescriptors,
    .PortNames = portNames,
    .PortRangeHints = portHints,
    .ImplementationData = nullptr,
    .instantiate = instantiate,
    .connect_port = connectPort,
    .activate = activate,
    .run = run,
    .run_adding = nullptr,
    .set_run_adding_gain = nullptr,
    .deactivate = deactivate,
    .cleanup = cleanup,
};

}  // namespace
}  // namespace specgate_plugin

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(unsigned long index)
{
    return index == 0 ? &specgate_plugin::descriptor : nullptr;
}
