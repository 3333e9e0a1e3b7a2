#include "plugins/reverb/state.h"

#include "common/framework/json_state.h"

namespace orvane::reverb {

void fix_reverb_mode_entry(ParamMap& map) {
  const auto it = map.find("Mode");
  if (it == map.end()) {
    map.emplace("Mode", 0.0);
  } else if (it->second >= 22.0) {
    it->second = 0.0;
  }
}

bool load_reverb_state(ParamStore& store, ChannelLayout& layout, std::span<const uint8_t> bytes) {
  Result<JsonParamState> state = parse_state_json("reverb", bytes, store.table());
  if (!state) return false;
  fix_reverb_mode_entry(state->params);
  apply_param_name_map(state->params, store);
  after_channels_load(store, layout);
  return true;
}

}  // namespace orvane::reverb
