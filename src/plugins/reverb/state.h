// The reverb's state load: the common parameter state, with modes that this
// version does not know mapped to the first one, and the channel layout and
// its change counter brought up to date.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/base/result.h"
#include "common/framework/channel_layout.h"
#include "common/framework/param_store.h"

namespace orvane::reverb {

// "Mode" becomes 0 when missing or 22 and above; lower values stay.
void fix_reverb_mode_entry(ParamMap& map);

// Loads a reverb preset. The mix lock is never taken from a preset, and while
// it is on, the current dry/wet balance stays too. Every value is set as an
// edit (the host hears about each), the processor's change counter moves once
// per parameter, and a new channel count asks the host for a port rescan.
Result<void> load_reverb_preset(ParamStore& store, ChannelLayout& layout, const std::filesystem::path& path);

// False (and nothing changed) when the stream is not a reverb state.
bool load_reverb_state(ParamStore& store, ChannelLayout& layout, std::span<const uint8_t> bytes);

}  // namespace orvane::reverb
