/*
 * Sits between a host's callbacks and the gate: connect keeps the host's pointers, and run reads
 * and writes through them on each call.
 */
#include "plugin_instance.h"

#include <new>

namespace specgate_plugin {

void PluginInstance::connect(std::uint32_t port, void* data)
{
    // Null for redparam or latency leaves that port unused.
    switch (port) {
    case Port::input: in = static_cast<const float*>(data); break;
    case Port::output: out = static_cast<float*>(data); break;
    case Port::redparam: control = static_cast<const float*>(data); break;
    case Port::latency:
        latencyOut = static_cast<float*>(data);
        reportLatency();
        break;
    }
}

void PluginInstance::run(std::size_t count)
{
    // Read once per call, before gating, so a block completed in this call already uses it;
    // unconnected, the last value stays.
    if (control != nullptr)
        gate.setRedparam(*control);
    gate.run(in, out, count);
    reportLatency();
}

void PluginInstance::reportLatency()
{
    if (latencyOut != nullptr)  // optional in LV2
        *latencyOut = static_cast<float>(PluginGate::latency);
}

PluginInstance* newInstance()
{
    try {
        return new PluginInstance;
    } catch (const std::bad_alloc&) {
        return nullptr;  // the host's sign that the plugin could not be made
    }
}

}  // namespace specgate_plugin
