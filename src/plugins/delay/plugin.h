// The Orvane Delay plug-in as the host sees it.
#pragma once

#include <string_view>

#include "clap/clap.h"

namespace orvane::delay {

// The plug-in's key (its state header, its presets' folder, its editor's
// launcher).
inline constexpr std::string_view kPluginKey = "delay";
// The name hosts list it by and its window's title.
inline constexpr const char kPluginTitle[] = "Orvane Delay";

struct DelayShared;

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

// The shared state behind an instance that create_instance returned (its
// editor and in-process tests reach it so).
DelayShared& delay_shared_of(const clap_plugin_t* plugin);

}  // namespace orvane::delay
