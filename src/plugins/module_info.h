// What every plug-in of the module tells hosts about where it comes from: one
// vendor spelling and one version, so hosts group and compare them alike.
#pragma once

#include "clap/clap.h"

namespace orvane {

inline constexpr const char* kModuleVendor = "Orvane";
inline constexpr const char* kModuleVersion = "0.1.0";

// What a plug-in's descriptor says of the plug-in itself.
struct PluginText {
  const char* id;
  const char* name;
  const char* description;
  const char* const* features;  // ends with a null
};

// The descriptor of one of the module's plug-ins: its own texts with the
// module's vendor and version, and no addresses.
constexpr clap_plugin_descriptor_t module_descriptor(const PluginText& text) {
  return clap_plugin_descriptor_t{
      .clap_version = CLAP_VERSION,
      .id = text.id,
      .name = text.name,
      .vendor = kModuleVendor,
      .url = "",
      .manual_url = "",
      .support_url = "",
      .version = kModuleVersion,
      .description = text.description,
      .features = text.features,
  };
}

}  // namespace orvane
