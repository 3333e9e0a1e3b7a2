#include "plugins/equalizer/state.h"

#include <array>
#include <string_view>

#include "common/base/json.h"
#include "common/framework/channel_layout.h"

namespace orvane::equalizer {

std::string eq_state_to_bytes(const ParamStore& values) {
  return save_state_json(kEqStateKey, kEqStateVersion, values);
}

Result<JsonParamState> eq_state_from_bytes(std::span<const uint8_t> bytes) {
  Result<json::Value> doc = parse_state_document(kEqStateKey, bytes);
  if (!doc) return Error{doc.error()};
  JsonParamState state;
  state.version = std::string(kEqStateVersion);
  static constexpr std::array<std::string_view, 2> kFields = {"version", "params"};
  Result<std::vector<bool>> read = json::read_record(*doc, kFields, 0, "struct JsonParamState",
                                                     [&](std::size_t field, const json::Value& v) -> Result<bool> {
                                                       if (field == 0) {
                                                         Result<std::string> version = json::as_string(v, "a string");
                                                         if (!version) return Error{version.error()};
                                                         state.version = std::move(*version);
                                                       } else {
                                                         Result<ParamMap> params = deserialize_plain_param_map(v);
                                                         if (!params) return Error{params.error()};
                                                         state.params = std::move(*params);
                                                       }
                                                       return true;
                                                     });
  if (!read) return make_error("failed to parse plugin state: " + read.error());
  return state;
}

void eq_apply_values(EqShared& shared, const ParamMap& values) {
  for (const ParamSpec& row : shared.params.table()) {
    const auto it = values.find(row.name);
    shared.params.store_raw(row.id, it != values.end() ? normalize_param(row, it->second) : row.default_value);
  }
  shared.change_counter.fetch_add(1, std::memory_order_acq_rel);
}

bool eq_load_state(EqShared& shared, std::span<const uint8_t> bytes) {
  Result<JsonParamState> state = eq_state_from_bytes(bytes);
  if (!state) return false;
  keep_absent_channels_mono(state->params, shared.params.table());
  eq_apply_values(shared, state->params);
  eq_announce_changes(shared);
  return true;
}

}  // namespace orvane::equalizer
