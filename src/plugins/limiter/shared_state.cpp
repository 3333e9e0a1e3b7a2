#include "plugins/limiter/shared_state.h"

#include "common/framework/json_state.h"
#include "common/framework/params_ext.h"
#include "common/framework/preset_actions.h"
#include "plugins/limiter/state.h"
#include "plugins/limiter/plugin.h"

namespace orvane::limiter {

namespace {

constexpr std::string_view kStateVersion = "0.1.0";

// Runs a change of values and tells the host of a new latency when the
// lookahead's sample count moved with it.
template <typename Change>
void with_latency_follow_up(LimiterShared& shared, Change&& change) {
  const uint32_t before = limiter_latency(shared);
  change();
  if (limiter_latency(shared) != before) shared.params.notifier.post(HostNotifier::kLatencyChanged);
}

}  // namespace

LimiterShared::LimiterShared() { layout.channel_count.store(channel_count_from_value(params.get(kChannels))); }

uint32_t limiter_latency(const LimiterShared& shared) {
  const uint32_t la =
      lookahead_samples(shared.params.sample_rate.load(std::memory_order_relaxed), shared.params.get(kLookahead));
  return la > UINT32_MAX - kFixedDelay ? UINT32_MAX : la + kFixedDelay;
}

LimiterSettings read_limiter_settings(const ParamStore& store) {
  LimiterSettings s;
  s.gain_db = store.get(kGain);
  s.ceiling_db = store.get(kCeiling);
  s.lookahead_ms = store.get(kLookahead);
  s.attack_ms = store.get(kAttack);
  s.release_ms = store.get(kRelease);
  s.link_transients_pct = store.get(kLinkTransients);
  s.link_release_pct = store.get(kLinkRelease);
  s.output_db = store.get(kOutputVolume);
  s.window_pct = store.get(kWindow);
  s.true_peak = store.get(kTruePeak);
  return s;
}

void limiter_apply_host_events(LimiterShared& shared, const clap::InputEvents& in) {
  // Most blocks bring no events: no value can change, so neither can the
  // latency, and the two latency readings around the change are spared.
  if (in.len() == 0) return;
  with_latency_follow_up(shared, [&] {
    apply_param_events(shared.params, in,
                       [&](uint32_t id, bool) { after_channels_host_value(shared.params, shared.layout, id); });
  });
}

void limiter_set_param_from_gui(LimiterShared& shared, uint32_t id, double value, bool whole_gesture) {
  if (shared.params.find(id) == nullptr) return;
  with_latency_follow_up(shared, [&] {
    if (whole_gesture) {
      param_whole_gesture(shared.params, id, value);
    } else {
      set_param(shared.params, id, value, true);
    }
  });
  after_channels_host_value(shared.params, shared.layout, id);
}

std::string limiter_save_state(const LimiterShared& shared) {
  return save_state_json(kPluginKey, kStateVersion, shared.params);
}

bool limiter_load_state(LimiterShared& shared, std::span<const uint8_t> bytes) {
  bool loaded = false;
  with_latency_follow_up(shared, [&] { loaded = load_limiter_state(shared.params, bytes); });
  if (loaded) after_channels_load(shared.params, shared.layout);
  return loaded;
}

Result<void> limiter_save_preset(const LimiterShared& shared, const std::filesystem::path& path) {
  return save_param_preset(shared.params, kPresetFormat, path);
}

Result<void> limiter_load_preset(LimiterShared& shared, const std::filesystem::path& path) {
  Result<void> loaded;
  with_latency_follow_up(shared, [&] { loaded = load_param_preset(shared.params, kPresetFormat, path); });
  if (loaded) after_channels_load(shared.params, shared.layout);
  return loaded;
}

}  // namespace orvane::limiter
