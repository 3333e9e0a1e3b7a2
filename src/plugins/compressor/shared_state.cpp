#include "plugins/compressor/shared_state.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"
#include "common/framework/channel_layout.h"
#include "common/framework/json_state.h"
#include "common/framework/preset_actions.h"
#include "plugins/compressor/dsp/compressor_dsp.h"
#include "plugins/compressor/plugin.h"

namespace orvane::compressor {

namespace {

constexpr std::string_view kStateVersion = "0.1.0";

// Runs a change of values and tells the host of a new latency when the
// lookahead moved with it.
template <typename Change>
void with_latency_follow_up(CompressorShared& shared, Change&& change) {
  const uint32_t before = compressor_latency(shared);
  change();
  if (compressor_latency(shared) != before) shared.params.notifier.post(HostNotifier::kLatencyChanged);
}

}  // namespace

CompressorShared::CompressorShared() {
  for (auto& v : spectrum_left) v.store(kSilenceDb, std::memory_order_relaxed);
  for (auto& v : spectrum_right) v.store(kSilenceDb, std::memory_order_relaxed);
  layout.channel_count.store(channel_count_from_value(params.get(kChannels)));
}

uint32_t lookahead_samples(double ms, double sample_rate) {
  const float fs = static_cast<float>(sample_rate);
  const float clamped = std::clamp(static_cast<float>(ms), 0.0f, 20.0f);
  const uint32_t n = saturating_cast<uint32_t>(std::round(clamped / 1000.0f * fs));
  return std::min<uint32_t>(n, saturating_cast<uint32_t>(static_cast<double>(lookahead_capacity(fs))));
}

uint32_t compressor_latency(const CompressorShared& shared) {
  return lookahead_samples(shared.params.get(kLookahead), shared.params.sample_rate.load(std::memory_order_relaxed));
}

void compressor_after_host_value(CompressorShared& shared, uint32_t id, bool changed) {
  after_channels_host_value(shared.params, shared.layout, id);
  // The value moved: the latency may have; the notifier asks for a restart
  // while the plug-in is active.
  if (id == kLookahead && changed) shared.params.notifier.post(HostNotifier::kLatencyChanged);
}

void compressor_set_param_from_gui(CompressorShared& shared, uint32_t id, double value, bool whole_gesture) {
  const double before = shared.params.find(id) != nullptr ? shared.params.get(id) : 0.0;
  if (whole_gesture) {
    param_whole_gesture(shared.params, id, value);
  } else {
    set_param(shared.params, id, value, true);
  }
  if (shared.params.find(id) == nullptr) return;
  compressor_after_host_value(shared, id, !(shared.params.get(id) == before));
}

std::string compressor_save_state(const CompressorShared& shared) {
  return save_state_json(kPluginKey, kStateVersion, shared.params);
}

bool compressor_load_state(CompressorShared& shared, std::span<const uint8_t> bytes) {
  bool loaded = false;
  with_latency_follow_up(shared, [&] {
    Result<JsonParamState> state = parse_state_json(kPluginKey, bytes, shared.params.table());
    if (!state) return;
    keep_absent_channels_mono(state->params, shared.params.table());
    apply_param_name_map(state->params, shared.params);
    loaded = true;
  });
  if (loaded) after_channels_load(shared.params, shared.layout);
  return loaded;
}

Result<void> compressor_save_preset(const CompressorShared& shared, const std::filesystem::path& path) {
  return save_param_preset(shared.params, kPresetFormat, path);
}

Result<void> compressor_load_preset(CompressorShared& shared, const std::filesystem::path& path) {
  Result<void> loaded;
  with_latency_follow_up(shared, [&] { loaded = load_param_preset(shared.params, kPresetFormat, path); });
  if (loaded) after_channels_load(shared.params, shared.layout);
  return loaded;
}

}  // namespace orvane::compressor
