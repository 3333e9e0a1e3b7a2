#include "plugins/reverb/shared_state.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"
#include "common/framework/json_state.h"
#include "plugins/reverb/plugin.h"
#include "plugins/reverb/state.h"

namespace orvane::reverb {

ReverbShared::ReverbShared() { layout.channel_count.store(channel_count_from_value(params.get(kChannels))); }

void reverb_after_host_value(ReverbShared& shared, uint32_t id) {
  after_channels_host_value(shared.params, shared.layout, id);
}

std::string reverb_save_state(const ReverbShared& shared) {
  return save_state_json(kPluginKey, "0.1.0", shared.params);
}

bool reverb_load_state_bytes(ReverbShared& shared, std::span<const uint8_t> bytes) {
  return load_reverb_state(shared.params, shared.layout, bytes);
}

uint32_t reverb_tail_samples(const ParamStore& params, double sample_rate) {
  constexpr double kLongestTail = 30.0;
  const double seconds = params.get(kPredelay) / 1000.0 + params.get(kDecay) * std::max(1.0, params.get(kBassMult));
  const double rate = std::isfinite(sample_rate) && sample_rate > 0.0 ? sample_rate : 48000.0;
  return saturating_round<uint32_t>(std::clamp(seconds, 0.0, kLongestTail) * rate);
}

}  // namespace orvane::reverb
