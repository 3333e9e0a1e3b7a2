#include "plugins/sampler/state.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "common/base/user_dirs.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/load_worker.h"
#include "plugins/sampler/plugin_state.h"
#include "plugins/sampler/resource_dir.h"

namespace orvane::sampler {

std::string expand_home(const std::string& path) {
  if (path.size() < 2 || path.compare(0, 2, "~/") != 0) return path;
  const std::optional<std::filesystem::path> home = user_home();
  if (!home) return path;
  std::string joined = home->string();
  if (joined.back() != '/') joined += '/';
  return joined + path.substr(2);
}

std::string sampler_state_save(SamplerSharedState& shared) {
  PluginState state;
  state.version = 1;
  state.params.resize(kSamplerParamCount);
  for (uint32_t id = 0; id < kSamplerParamCount; ++id) state.params[id] = shared.params.get(id);
  shared.report.read([&](const LoadReport::Fields& f) {
    state.sampler_instrument_path = f.instrument_path;
    state.sampler_sf2_preset = f.sf2_preset;
  });
  if (state.sampler_instrument_path)
    state.sampler_instrument_path = portable_instrument_path(shared, *state.sampler_instrument_path);
  if (std::optional<SavedLists> lists = shared.lists.lists_to_save()) {
    state.sampler_zones = std::move(lists->zones);
    if (lists->groups_given || !lists->file_zones) state.sampler_groups = std::move(lists->groups);
    state.sampler_file_zones = lists->file_zones;
    state.sampler_removed_zones = std::move(lists->removed);
  }
  for (auto& [index, actions] : shared.lists.zone_edits_by_position())
    state.sampler_zone_edits.push_back({index, std::move(actions)});
  if (const auto buses = shared.lists.bus_names(); buses->size() >= 2) state.sampler_output_names = *buses;
  return write_plugin_state(state);
}

bool sampler_state_load(SamplerSharedState& shared, std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Result<PluginState> parsed = read_plugin_state(text);
  if (!parsed) return false;
  PluginState& state = *parsed;

  // The restored state replaces whatever a running load was to bring: it
  // stops before any value is restored, so nothing of it (its parameter
  // values, its instrument, the lists and edits meant for the state's own
  // file) lands over the state.
  stop_worker(shared);

  // The values the state holds are the ones the project played: the
  // instrument file's own values (an exported SFZ carries them) do not
  // replace them.
  KeptParams kept;
  for (std::size_t id = 0; id < state.params.size() && id < kSamplerParamCount; ++id) {
    const ParamSpec* spec = shared.params.find(static_cast<uint32_t>(id));
    if (spec == nullptr) continue;
    const std::optional<double>& saved = state.params[id];
    shared.params.store_raw(static_cast<uint32_t>(id), saved ? load_param_value(*spec, *saved) : spec->default_value);
    kept.set(id, saved.has_value());
  }
  shared.change_counter.fetch_add(1, std::memory_order_acq_rel);

  BusNames names;
  if (state.sampler_output_names.empty()) {
    names.push_back("Main");
  } else {
    names = std::move(state.sampler_output_names);
    if (names.size() > kMaxOutputBuses) names.resize(kMaxOutputBuses);
    names[0] = "Main";
  }
  auto bus_list = std::make_shared<const BusNames>(std::move(names));

  IndexedZoneEdits restored;
  for (SamplerZoneEditState& e : state.sampler_zone_edits) restored[e.zone_index] = std::move(e.actions);

  std::optional<SavedLists> lists;
  if (state.sampler_zones || state.sampler_groups || state.sampler_file_zones) {
    lists.emplace();
    if (state.sampler_zones) lists->zones = std::move(*state.sampler_zones);
    if (state.sampler_groups) lists->groups = std::move(*state.sampler_groups);
    lists->file_zones = state.sampler_file_zones;
    lists->removed = std::move(state.sampler_removed_zones);
    lists->groups_given = state.sampler_groups.has_value() || !state.sampler_file_zones;
  }

  const bool loads = state.sampler_instrument_path.has_value();
  const bool buses_changed = shared.lists.set_bus_names(std::move(bus_list));
  // The ports' count and names follow the bus names.
  if (buses_changed) shared.params.notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_LIST);
  if (loads) {
    // The saved lists and edits wait for the instrument's file to be read.
    shared.lists.restore_lists(std::move(lists));
    sampler_restore_zone_edits(shared, std::move(restored), false);
    load_saved_instrument(shared, expand_home(*state.sampler_instrument_path), state.sampler_sf2_preset, kept);
  } else if (lists) {
    // No file: the saved lists are the instrument, the edits take them by
    // position.
    shared.lists.restore_lists(std::nullopt);
    shared.lists.set_file_lists(std::make_shared<const ZoneList>(), std::make_shared<const GroupList>());
    shared.lists.restore_zone_edits(std::move(restored), false);
    sampler_install_saved_lists(shared, std::move(*lists));
  } else {
    // Without an instrument to load the current zones stay, and the edits
    // take them by position at once.
    shared.lists.restore_lists(std::nullopt);
    sampler_restore_zone_edits(shared, std::move(restored), true);
  }
  return true;
}

}  // namespace orvane::sampler
