// Plug-ins whose "Channels" parameter chooses between a mono and a stereo port
// layout (the compressor and the reverb) count every value the host sets, so
// their processors notice changes made behind their back, and announce layout
// changes to the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/framework/param_store.h"

namespace orvane {

struct ChannelLayout {
  std::atomic<uint64_t> change_counter{0};
  std::atomic<uint32_t> channel_count{2};
};

// The id of the row named `name`, if the table has one.
std::optional<uint32_t> find_param(ParamTable table, std::string_view name);

// After a value from the host: one more change; when it was the "Channels"
// parameter, the channel count follows it and, when the count really changed,
// the host is asked to rescan the port list.
void after_channels_host_value(ParamStore& store, ChannelLayout& layout, uint32_t id);

// After a state or preset load: one more change, the channel count from the
// loaded "Channels" value, and a port-list rescan.
void after_channels_load(ParamStore& store, ChannelLayout& layout);

}  // namespace orvane
