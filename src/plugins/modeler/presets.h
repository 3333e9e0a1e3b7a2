// Modeler presets: files holding the whole saved record (parameters, model and
// impulse response with their names, pictures and service references), so
// loading one reloads both slots too.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/base/result.h"
#include "plugins/modeler/state.h"

namespace orvane::modeler {

inline constexpr std::string_view kModelerPresetFormat = "orvane-modeler-preset";

// The file's text for a record: indented JSON, no final line feed.
std::string modeler_preset_text(const PluginState& state);

// The record of a preset file's text; `where` names the file in messages.
Result<PluginState> modeler_preset_parse(std::string_view text, std::string_view where);

// Saves the instance's record. The file is replaced atomically, so a failed
// save leaves an existing preset whole. Errors: "failed to write {path}: …".
Result<void> modeler_save_preset(ModelerShared& shared, const std::filesystem::path& path);

// Loads a preset into the instance; a file that fails to read or parse
// changes nothing. On success the host rereads the values and marks its state
// dirty.
Result<void> modeler_load_preset(ModelerShared& shared, const std::filesystem::path& path);

}  // namespace orvane::modeler
