// The drum sampler's saved state: its parameters and its kit choice as one
// compact JSON object (no header line), the host's state stream.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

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

// Stores the values (ids above 25 skipped, each clamped) and the texts; with
// `load`, starts loading a changed kit and installs a changed MIDI map.
void apply_state(DrumsShared& shared, const PluginState& state, bool load);

std::string drums_save_state(DrumsShared& shared);
bool drums_load_state(DrumsShared& shared, std::span<const uint8_t> bytes);

}  // namespace orvane::drums
