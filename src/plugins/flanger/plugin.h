// The Orvane Flanger plug-in as the host sees it.
#pragma once

#include <string_view>

#include <filesystem>

#include "clap/clap.h"
#include "common/base/result.h"

namespace orvane::flanger {

// The plug-in's key (its state header, its presets' folder, its editor's
// launcher).
inline constexpr std::string_view kPluginKey = "flanger";
// The name hosts list it by and its window's title.
inline constexpr const char kPluginTitle[] = "Orvane Flanger";

struct FlangerShared;

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

// The flanger's presets: its parameter values; a load also sets the channel
// count from "Stereo" and has the host rescan the ports.
Result<void> save_preset(const FlangerShared& shared, const std::filesystem::path& path);
Result<void> load_preset(FlangerShared& shared, const std::filesystem::path& path);

}  // namespace orvane::flanger
