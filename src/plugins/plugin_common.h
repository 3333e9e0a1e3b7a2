// What the plug-ins share beyond the framework: the id prefix and the answers of
// extensions whose engines are not built yet.
#pragma once

#include <string_view>

#include "clap/clap.h"

namespace orvane {

// Every plug-in id is this prefix, a dot and the plug-in key.
inline constexpr std::string_view kPluginIdPrefix = "com.orvane";

// No latency, no note names, no resource files.
extern const clap_plugin_latency_t kNoLatency;
extern const clap_plugin_note_name_t kNoNoteNames;
extern const clap_plugin_resource_directory_t kNoResourceFiles;

// True while ORVANE_EQUALIZER_DISABLE_GUI holds exactly "1", "true", "TRUE" or
// "True"; read at each call.
bool equalizer_gui_disabled();

}  // namespace orvane
