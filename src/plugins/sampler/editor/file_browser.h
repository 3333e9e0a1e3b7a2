// The file browser panel: the listed directory, whose audio and instrument
// files are loaded, or picked up and dropped on the key map.
#pragma once

#include <filesystem>
#include <string>

#include "plugins/sampler/editor/panels.h"

namespace orvane::sampler::editor {

// The browser panel, `state.browser_width` wide.
Element file_browser_view(const State& state);

// The directory's name as the panel's title: its final component, or the
// whole path where there is none (the root, a path ending in ".."); invalid
// UTF-8 and control characters replaced.
std::string browser_dir_label(const std::filesystem::path& dir);
// "Drums/", "../", "piano.sfz *", "kick.wav".
std::string browser_entry_label(const BrowserEntry& entry);

}  // namespace orvane::sampler::editor
