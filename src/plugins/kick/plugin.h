// The Orvane Kick plug-in as the host sees it.
#pragma once

#include <string_view>

#include "clap/clap.h"

namespace orvane::kick {

// The plug-in's key (its state header, its presets' folder, its editor's
// launcher).
inline constexpr std::string_view kPluginKey = "kick";
// The name hosts list it by and its window's title.
inline constexpr const char kPluginTitle[] = "Orvane Kick";

struct KickSharedState;

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

// The shared state behind a kick instance (tests, the editor).
KickSharedState& kick_shared_of(const clap_plugin_t* plugin);

}  // namespace orvane::kick
