#include "plugins/delay/shared_state.h"

#include "common/framework/channel_layout.h"
#include "common/framework/json_state.h"
#include "common/framework/preset_actions.h"
#include "plugins/delay/plugin.h"

namespace orvane::delay {

namespace {

// After values were replaced wholesale: one more change and the layout.
void after_reload(DelayShared& shared) {
  shared.layout.change_counter.fetch_add(1);
  update_channel_count(shared.params, shared.layout);
}

}  // namespace

DelayShared::DelayShared() { layout.channel_count.store(channel_count_from_value(params.get(kChannels))); }

void delay_after_host_value(DelayShared& shared, uint32_t id) {
  after_channels_host_value(shared.params, shared.layout, id);
}

std::string delay_save_state(const DelayShared& shared) { return save_state_json(kPluginKey, "0.1.0", shared.params); }

bool delay_load_state(DelayShared& shared, std::span<const uint8_t> bytes) {
  Result<JsonParamState> state = parse_state_json(kPluginKey, bytes, shared.params.table());
  if (!state) return false;
  keep_absent_channels_mono(state->params, shared.params.table());
  apply_param_name_map(state->params, shared.params);
  after_reload(shared);
  return true;
}

Result<void> delay_save_preset(const DelayShared& shared, const std::filesystem::path& path) {
  return save_param_preset(shared.params, kPresetFormat, path);
}

Result<void> delay_load_preset(DelayShared& shared, const std::filesystem::path& path) {
  Result<void> loaded = load_param_preset(shared.params, kPresetFormat, path);
  if (loaded) after_reload(shared);
  return loaded;
}

}  // namespace orvane::delay
