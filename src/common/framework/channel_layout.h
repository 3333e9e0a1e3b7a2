// Plug-ins whose "Channels" parameter chooses between a mono and a stereo port
// layout (the compressor and the reverb) count every value the host sets, so
// their processors notice changes made behind their back, and announce layout
// changes to the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "clap/clap.h"
#include "common/framework/guarded.h"
#include "common/framework/param_store.h"
#include "common/framework/ports_ext.h"

namespace orvane {

struct ChannelLayout {
  std::atomic<uint64_t> change_counter{0};
  std::atomic<uint32_t> channel_count{2};
};

// "clap.audio-ports" of a plug-in whose ports follow its layout: the
// main_port_set of the current channel count. W is the plug-in's wrapper;
// its instances' shared state has a ChannelLayout `layout`.
template <typename W>
struct LayoutAudioPortsExtension {
  static uint32_t count(const clap_plugin_t* plugin, bool is_input) {
    if (plugin == nullptr) return 0;
    return main_port_set(W::instance_of(plugin)->shared->layout.channel_count.load(), is_input).count;
  }
  static bool get(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info) {
    if (plugin == nullptr) return false;
    const uint32_t channels = W::instance_of(plugin)->shared->layout.channel_count.load();
    return fill_audio_port_info(main_port_set(channels, is_input), index, info);
  }
  static constexpr clap_plugin_audio_ports_t table = {guarded<count>, guarded<get>};
};

// The id of the row named `name`, if the table has one.
std::optional<uint32_t> find_param(ParamTable table, std::string_view name);

// After a value from the host: one more change; when it was the "Channels"
// parameter, the channel count follows it and, when the count really changed,
// the host is asked to rescan the port list.
void after_channels_host_value(ParamStore& store, ChannelLayout& layout, uint32_t id);

// Host states saved while new instances started mono relied on that default
// when they carried no "Channels" value (the legacy array form cut short, or a
// value written as null): such a state keeps loading mono. Adds "Channels" 1
// to map when table has the row and map lacks it. Presets are not states: a
// preset without the value takes the row's default.
void keep_absent_channels_mono(ParamMap& map, ParamTable table);

// After a state or preset load: one more change, the channel count from the
// loaded "Channels" value, and a port-list rescan.
void after_channels_load(ParamStore& store, ChannelLayout& layout);

// The channel count from the store's "Channels" row (none: nothing happens);
// when it differs from the layout's, the layout takes it and the host is
// asked to rescan the port list. True when the count changed. While the
// plug-in is active a rescan is a restart, so a value that leaves the count
// as it was must not ask for one.
bool update_channel_count(ParamStore& store, ChannelLayout& layout);

}  // namespace orvane
