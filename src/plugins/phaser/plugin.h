// The Orvane Phaser plug-in as the host sees it.
#pragma once

#include <filesystem>

#include "clap/clap.h"
#include "common/base/result.h"
#include "common/framework/param_store.h"

namespace orvane::phaser {

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

// The phaser's presets: its parameter values.
Result<void> save_preset(const ParamStore& store, const std::filesystem::path& path);
Result<void> load_preset(ParamStore& store, const std::filesystem::path& path);

}  // namespace orvane::phaser
