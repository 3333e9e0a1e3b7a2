#include "plugins/reverb/state.h"

#include <cmath>

#include "common/framework/channel_layout.h"
#include "common/framework/json_state.h"
#include "common/framework/preset_files.h"
#include "plugins/reverb/plugin.h"

namespace orvane::reverb {

void fix_reverb_mode_entry(ParamMap& map) {
  const auto it = map.find("Mode");
  if (it == map.end()) {
    map.emplace("Mode", 0.0);
  } else if (it->second >= 22.0) {
    it->second = 0.0;
  }
}

Result<void> load_reverb_preset(ParamStore& store, ChannelLayout& layout, const std::filesystem::path& path) {
  Result<PresetEnvelope> env = read_preset_file(path, "orvane-reverb-preset");
  if (!env) return Error{env.error()};
  ParamMap& state = env->state;
  fix_reverb_mode_entry(state);
  if (const auto lock = find_param(store.table(), "Mix Lock")) {
    const double locked = store.get(*lock);
    state.insert_or_assign("Mix Lock", locked);
    if (const auto dry_wet = find_param(store.table(), "Dry/Wet"); dry_wet && locked >= 0.5) {
      state.insert_or_assign("Dry/Wet", store.get(*dry_wet));
    }
  }
  for (const ParamSpec& spec : store.table()) {
    const auto it = state.find(spec.key());
    const double v = it != state.end() && std::isfinite(it->second) ? it->second : spec.default_value;
    set_param(store, spec.id, v, true);
    layout.change_counter.fetch_add(1);
  }
  // While active a port rescan is a restart: asked for only when the count
  // really changed.
  update_channel_count(store, layout);
  notify_values_reloaded(store);
  return {};
}

bool load_reverb_state(ParamStore& store, ChannelLayout& layout, std::span<const uint8_t> bytes) {
  Result<JsonParamState> state = parse_state_json(kPluginKey, bytes, store.table());
  if (!state) return false;
  fix_reverb_mode_entry(state->params);
  keep_absent_channels_mono(state->params, store.table());
  apply_param_name_map(state->params, store);
  layout.change_counter.fetch_add(1);
  update_channel_count(store, layout);
  return true;
}

}  // namespace orvane::reverb
