// The state stream of plug-ins whose state is their parameter values: a header
// line "orvane-<key>-state-v<version>\n" followed by compact JSON
// {"version": "...", "params": {name: value, ...}}.
//
// Readers accept the JSON with or without the header line, and the legacy form
// of "params" (an array of values by table row). A whole text is read before
// anything is stored, so a failed load changes nothing. A null parameter value
// (the writer's form for a non-finite value) reads as absent: the parameter
// takes its default instead of making the whole state unloadable.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/base/result.h"
#include "common/base/json.h"
#include "common/framework/param_store.h"

namespace orvane {

// The largest state stream a load reads; a longer one is refused once its
// first byte past this arrives. The largest real states are a few tens of
// kilobytes (the kick synthesizer's 1984 values, about 57 KB); the sample
// player's with thousands of edited zones, each a few hundred bytes, a few
// megabytes. 16 MiB is several times that, the size a preset file may have,
// and with the JSON reader's budget a refused or hostile state costs at most
// a few hundred megabytes instead of gigabytes.
inline constexpr size_t kMaxStateBytes = size_t{16} << 20;

// "orvane-<key>-state-v"
std::string state_header_prefix(std::string_view key);

// The JSON text of a state: what follows the first line feed when the first
// line begins with this plug-in's header prefix, else the whole text.
std::string_view strip_state_header(std::string_view text, std::string_view key);

// "params" as an object (names to numbers) or the legacy array (values by row
// position of table); names given twice keep the later value.
Result<ParamMap> deserialize_param_map(const json::Value& v, ParamTable table);
// "params" as an object only.
Result<ParamMap> deserialize_plain_param_map(const json::Value& v);

// Appends the member "params" to the open object of writer.
void serialize_params_field(json::Writer& writer, const ParamMap& map);

// {"version", "params"} read from an object; other members are skipped, a
// repeated "version" or "params" fails. Missing version means "0.1.0".
struct JsonParamState {
  std::string version = "0.1.0";
  ParamMap params;
};
Result<JsonParamState> read_json_param_state(const json::Value& v, ParamTable table,
                                             std::string_view expectation = "a JsonParamState map");

// The JSON value of a state stream for this plug-in: UTF-8 check, header
// line, JSON syntax. Errors read "failed to parse plugin state: …".
Result<json::Value> parse_state_document(std::string_view key, std::span<const uint8_t> bytes);

// The whole state stream of a store: header line and compact JSON.
std::string save_state_json(std::string_view key, std::string_view version, const ParamStore& store);

// Parses a state stream for this plug-in: UTF-8 check, header, JSON. The
// caller applies the result.
Result<JsonParamState> parse_state_json(std::string_view key, std::span<const uint8_t> bytes, ParamTable table);

// parse_state_json, then apply_param_name_map. False (and nothing changed) on
// any failure.
bool load_state_json(std::string_view key, ParamStore& store, std::span<const uint8_t> bytes);

}  // namespace orvane
