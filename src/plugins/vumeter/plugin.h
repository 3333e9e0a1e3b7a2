// The Orvane VU plug-in as the host sees it.
#pragma once

#include <string_view>

#include "clap/clap.h"
#include "plugins/vumeter/processor.h"

namespace orvane::vumeter {

// The plug-in's key (its state header, its presets' folder, its editor's
// launcher).
inline constexpr std::string_view kPluginKey = "vumeter";
// The name hosts list it by and its window's title.
inline constexpr const char kPluginTitle[] = "Orvane VU";

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

// The shared state of an instance this module created (for its editor and tests).
VuShared& vumeter_shared_of(const clap_plugin_t* plugin);

}  // namespace orvane::vumeter
