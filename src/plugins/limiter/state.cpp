#include "plugins/limiter/state.h"

#include <string>

#include "plugins/limiter/plugin.h"

namespace orvane::limiter {

namespace {

constexpr std::string_view kRecord = "struct PluginState";

Result<JsonParamState> read_record(const json::Value& v, ParamTable table) {
  if (v.type != json::Type::Array) return read_json_param_state(v, table, kRecord);
  if (v.array.size() > 2) {
    return json::error_at(
        "invalid length " + std::to_string(v.array.size()) + ", expected struct PluginState with 2 elements", v.pos);
  }
  JsonParamState state;
  if (!v.array.empty()) {
    Result<std::string> version = json::as_string(v.array[0], "a string");
    if (!version) return Error{version.error()};
    state.version = std::move(*version);
  }
  if (v.array.size() == 2) {
    Result<ParamMap> map = deserialize_param_map(v.array[1], table);
    if (!map) return Error{map.error()};
    state.params = std::move(*map);
  }
  return state;
}

}  // namespace

Result<JsonParamState> parse_limiter_state(std::span<const uint8_t> bytes, ParamTable table) {
  Result<json::Value> doc = parse_state_document(kPluginKey, bytes);
  if (!doc) return Error{doc.error()};
  Result<JsonParamState> state = read_record(*doc, table);
  if (!state) return make_error("failed to parse plugin state: " + state.error());
  ParamMap& map = state->params;
  if (!map.contains("Gain")) {
    if (const auto boost = map.find("Boost"); boost != map.end()) map.emplace("Gain", boost->second);
  }
  return state;
}

bool load_limiter_state(ParamStore& store, std::span<const uint8_t> bytes) {
  Result<JsonParamState> state = parse_limiter_state(bytes, store.table());
  if (!state) return false;
  apply_param_name_map(state->params, store);
  return true;
}

}  // namespace orvane::limiter
