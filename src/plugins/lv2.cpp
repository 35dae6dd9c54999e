// The gate as an LV2 plugin, urn:specgate:lv2:specgate: the same ports as
// the LADSPA plugin, described in specgate.ttl. It needs no feature of the
// host.
#include "plugin_instance.h"

#include <lv2/core/lv2.h>

namespace specgate_plugin {
namespace {

PluginInstance& instanceOf(LV2_Handle handle)
{
    return *static_cast<PluginInstance*>(handle);
}

const LV2_Descriptor descriptor = {
    .URI = "urn:specgate:lv2:specgate",
    .instantiate = [](const LV2_Descriptor*, double, const char*,
                      const LV2_Feature* const*) -> LV2_Handle { return newInstance(); },
    .connect_port = [](LV2_Handle handle, uint32_t port, void* data) { instanceOf(handle).connect(port, data); },
    .activate = [](LV2_Handle handle) { instanceOf(handle).clear(); },
    .run = [](LV2_Handle handle, uint32_t count) { instanceOf(handle).run(count); },
    .deactivate = [](LV2_Handle handle) { instanceOf(handle).clear(); },
    .cleanup = [](LV2_Handle handle) { delete &instanceOf(handle); },
    .extension_data = [](const char*) -> const void* { return nullptr; },
};

}  // namespace
}  // namespace specgate_plugin

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &specgate_plugin::descriptor : nullptr;
}
