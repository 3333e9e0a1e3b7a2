#include "common/framework/channel_layout.h"

namespace orvane {

namespace {

void follow_channels(ParamStore& store, ChannelLayout& layout, uint32_t id) {
  layout.channel_count.store(channel_count_from_value(store.get(id)));
  store.notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_LIST);
}

}  // namespace

std::optional<uint32_t> find_param(ParamTable table, std::string_view name) {
  for (const ParamSpec& spec : table) {
    if (spec.key() == name) return spec.id;
  }
  return std::nullopt;
}

void keep_absent_channels_mono(ParamMap& map, ParamTable table) {
  if (!find_param(table, "Channels")) return;
  map.try_emplace("Channels", 1.0);
}

void after_channels_host_value(ParamStore& store, ChannelLayout& layout, uint32_t id) {
  layout.change_counter.fetch_add(1);
  const ParamSpec* spec = store.find(id);
  if (spec == nullptr || spec->key() != "Channels") return;
  // Hosts resend automation values every block; only a new count is news.
  update_channel_count(store, layout);
}

bool update_channel_count(ParamStore& store, ChannelLayout& layout) {
  const auto id = find_param(store.table(), "Channels");
  if (!id || channel_count_from_value(store.get(*id)) == layout.channel_count.load()) return false;
  follow_channels(store, layout, *id);
  return true;
}

void after_channels_load(ParamStore& store, ChannelLayout& layout) {
  layout.change_counter.fetch_add(1);
  if (const auto id = find_param(store.table(), "Channels")) follow_channels(store, layout, *id);
}

}  // namespace orvane
