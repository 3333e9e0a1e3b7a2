// The modeler's saved record: the 14 parameter values and, for the model and
// the impulse response, the file path, display name, picture and service
// reference and name. The host's state stream and the preset files both carry
// it; restoring it reloads both slots.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/base/json.h"
#include "common/base/result.h"
#include "common/framework/param_store.h"

namespace orvane::modeler {

class ModelerShared;

inline constexpr std::string_view kModelerStateVersion = "0.3.0";
inline constexpr std::string_view kModelerStateMagic = "orvane-modeler-state-v";

struct PluginState {
  std::string version{kModelerStateVersion};
  ParamMap params;
  std::string nam_path, ir_path, nam_display_name, nam_picture_path, ir_display_name, ir_picture_path;
  std::optional<std::string> nam_tone3000_ref, ir_tone3000_ref, nam_tone3000_name, ir_tone3000_name;
};

// A copy of what the instance would save. Never fails.
PluginState capture_state(ModelerShared& shared);

// Sets every parameter (missing ones to their defaults, all onto their step
// grid), then restores the model slot and the impulse-response slot: reload
// from the saved path, or clear when the path is empty. File failures are
// reported through status_text; nothing is marked dirty.
void apply_state(ModelerShared& shared, PluginState state);

// The record's members, in saved order, into an open object of the writer.
void write_state_members(json::Writer& writer, const PluginState& state);

// Reads a record from its JSON value (object, or array of the members in
// order). Errors are the reader's descriptions, without prefix.
Result<PluginState> read_state_value(const json::Value& value);

// The whole state stream: header line and compact JSON.
std::string state_stream_bytes(const PluginState& state);

// The record of a state stream, header line optional. Errors read
// "state is not valid UTF-8: …" or "failed to parse plugin state: …".
Result<PluginState> parse_state_stream(std::span<const uint8_t> bytes);

}  // namespace orvane::modeler
