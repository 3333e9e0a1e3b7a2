// The drum sampler's saved state: its parameters and its kit choice as one
// compact JSON object (no header line), the host's state stream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/base/json.h"
#include "common/base/result.h"
#include "plugins/drums/shared_state.h"

namespace orvane::drums {

struct PluginState {
  uint32_t version = 1;
  std::string kit_path;
  std::string midimap_path;
  std::string variation;
  std::string state_id;
  uint32_t active_channels = 0;
  std::vector<std::pair<uint16_t, double>> params;
};

PluginState capture_state(DrumsShared& shared);

// Compact JSON, members in the order of PluginState.
std::string write_state_json(const PluginState& state);

// An object (members in any order, unknown ones skipped, none twice; variation
// and active_channels may be missing) or an array of all seven values.
Result<PluginState> read_state_json(std::string_view text);
Result<PluginState> read_plugin_state(const json::Value& value);
void write_plugin_state(json::Writer& w, const PluginState& state);

// The "params" list: each element exactly [u16 id, number], in order.
Result<std::vector<std::pair<uint16_t, double>>> visit_drums_state_seq(const json::Value& value);

// Stores the values (ids above 25 skipped, each clamped) and the texts; with
// `load`, starts loading a changed kit and installs a changed MIDI map.
// Saved paths resolve as capture_state wrote them: relative ones inside the
// resource directory, a bare label through the catalogue for the saved
// variation (or to nothing); active_channels is capped at 16.
void apply_state(DrumsShared& shared, const PluginState& state, bool load);

std::string drums_save_state(DrumsShared& shared);
bool drums_load_state(DrumsShared& shared, std::span<const uint8_t> bytes);

// Preset files {format "orvane-drums-preset", version 1, state}, pretty
// printed; saving replaces the file atomically.
std::string drums_preset_text(DrumsShared& shared);
Result<PluginState> drums_preset_parse(std::string_view text, std::string_view where);
Result<void> drums_preset_save(DrumsShared& shared, const std::filesystem::path& path);
Result<void> drums_preset_load(DrumsShared& shared, const std::filesystem::path& path);

}  // namespace orvane::drums
