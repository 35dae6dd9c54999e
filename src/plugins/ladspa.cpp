// The gate as a LADSPA plugin: ladspa_descriptor(0) is specgate, one mono
// input and output, the redparam control and the latency output that hosts
// read (by its name, "latency") to line the output up.
#include "plugin_instance.h"

#include <ladspa.h>

namespace specgate_plugin {
namespace {

PluginInstance& instanceOf(LADSPA_Handle handle)
{
    return *static_cast<PluginInstance*>(handle);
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
    .instantiate = [](const LADSPA_Descriptor*, unsigned long) -> LADSPA_Handle { return newInstance(); },
    .connect_port = [](LADSPA_Handle handle, unsigned long port,
                       LADSPA_Data* data) { instanceOf(handle).connect(static_cast<std::uint32_t>(port), data); },
    .activate = [](LADSPA_Handle handle) { instanceOf(handle).clear(); },
    .run = [](LADSPA_Handle handle, unsigned long count) { instanceOf(handle).run(count); },
    .run_adding = nullptr,
    .set_run_adding_gain = nullptr,
    .deactivate = [](LADSPA_Handle handle) { instanceOf(handle).clear(); },
    .cleanup = [](LADSPA_Handle handle) { delete &instanceOf(handle); },
};

}  // namespace
}  // namespace specgate_plugin

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(unsigned long index)
{
    return index == 0 ? &specgate_plugin::descriptor : nullptr;
}
