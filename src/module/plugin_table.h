// The factory's table of plug-ins: a descriptor accessor and a create function
// per plug-in, in factory order.
#pragma once

#include <array>
#include <cstddef>

#include "clap/clap.h"

namespace orvane {

struct PluginFactoryEntry {
  const clap_plugin_descriptor_t* (*descriptor)();
  const clap_plugin_t* (*create)(const clap_host_t* host, const char* plugin_id);
};

inline constexpr size_t kPluginCount = 22;
extern const std::array<PluginFactoryEntry, kPluginCount> plugin_table;

// The factory record behind "clap.plugin-factory".
extern const clap_plugin_factory_t plugin_factory;

}  // namespace orvane
