// The Orvane Modeler plug-in as the host sees it.
#pragma once

#include <string_view>

#include "clap/clap.h"

namespace orvane::modeler {

// The plug-in's key (its state header, its presets' folder, its editor's
// launcher).
inline constexpr std::string_view kPluginKey = "modeler";
// The name hosts list it by and its window's title.
inline constexpr const char kPluginTitle[] = "Orvane Modeler";

class ModelerShared;

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);
// The instance's shared state, as its editor and loaders reach it.
ModelerShared& modeler_shared_of(const clap_plugin_t* plugin);

}  // namespace orvane::modeler
