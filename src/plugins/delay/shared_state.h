// The delay's per-instance record: its parameter store and the mono/stereo
// layout that "Channels" chooses, with the state and preset loads that keep
// the layout in step.
//
// Threads: values are written by the audio thread (host events), the main
// thread (flush while inactive, state loads) and the editor thread (edits,
// presets). Every path that can change "Channels" derives the channel count
// again and asks the host for a port rescan only when the count changed.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/base/result.h"
#include "common/framework/channel_layout.h"
#include "common/framework/param_store.h"
#include "plugins/delay/params.h"

namespace orvane::delay {

struct DelayShared {
  DelayShared();
  ParamStore params{delay_param_table()};
  ChannelLayout layout;
};

// After a value from the host (or an editor edit): the channel count follows
// "Channels".
void delay_after_host_value(DelayShared& shared, uint32_t id);

// "orvane-delay-state-v0.1.0" and the JSON parameter state. False, and
// nothing changed, for anything but a delay state.
std::string delay_save_state(const DelayShared& shared);
bool delay_load_state(DelayShared& shared, std::span<const uint8_t> bytes);

inline constexpr std::string_view kPresetFormat = "orvane-delay-preset";
Result<void> delay_save_preset(const DelayShared& shared, const std::filesystem::path& path);
Result<void> delay_load_preset(DelayShared& shared, const std::filesystem::path& path);

}  // namespace orvane::delay
