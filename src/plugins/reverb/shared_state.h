// The reverb's per-instance record: its parameter store and the mono/stereo
// layout that "Channels" chooses (with the change counter that the processor
// reads), and the state save and load over them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/framework/channel_layout.h"
#include "common/framework/param_store.h"
#include "plugins/reverb/params.h"

namespace orvane::reverb {

struct ReverbShared {
  ReverbShared();
  ParamStore params{reverb_param_table()};
  ChannelLayout layout;
};

// After a value from the host: the change counter moves, and a new
// "Channels" count asks the host for a port rescan.
void reverb_after_host_value(ReverbShared& shared, uint32_t id);

std::string reverb_save_state(const ReverbShared& shared);
bool reverb_load_state_bytes(ReverbShared& shared, std::span<const uint8_t> bytes);

// The tail in samples at a sample rate: the predelay and the longest decay
// (the bass band rings BassMult times Decay), at most 30 s.
uint32_t reverb_tail_samples(const ParamStore& params, double sample_rate);

}  // namespace orvane::reverb
