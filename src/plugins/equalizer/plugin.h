// The Orvane EQ plug-in as the host sees it.
#pragma once

#include <string_view>

#include "clap/clap.h"

namespace orvane::equalizer {

// The plug-in's key (its state header, its presets' folder, its editor's
// launcher).
inline constexpr std::string_view kPluginKey = "equalizer";
// The name hosts list it by and its window's title.
inline constexpr const char kPluginTitle[] = "Orvane EQ";

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

}  // namespace orvane::equalizer
