// What the plug-ins share beyond the framework: the id prefix and the answers of
// extensions whose engines are not built yet.
#pragma once

#include <cstdint>
#include <span>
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

// How many of a block's ports in one direction a body with one channel per
// port may use: the leading ports that carry channels, at most `limit`. A
// port without channels ends the list, so no channel of it is ever read or
// written (hosts may pass such ports with no channel array at all).
uint32_t usable_ports(const clap_audio_buffer_t* buffers, uint32_t count, uint32_t limit = 2);

// The peak level of a buffer for meters: 20 log10 of its largest magnitude
// (NaN samples ignored) within [-90, 20] dB; -90 for silence.
float peak_level_db(std::span<const float> samples);

}  // namespace orvane
