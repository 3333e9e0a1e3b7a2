#include "plugins/sampler/instrument_build.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "common/formats/audio_file.h"
#include "plugins/sampler/dsp/engine.h"
#include "plugins/sampler/editor_ops.h"

namespace orvane::sampler {

namespace {

SampleRef decode_zone_file(const std::string& path, float sample_rate) {
  Result<dsp::AudioFileData> decoded = dsp::decode_sample(path);
  if (!decoded) return silent_sample(sample_rate);
  dsp::AudioLoadResult<dsp::LoadedAudio> stereo = dsp::into_stereo(std::move(*decoded));
  if (!stereo) return silent_sample(sample_rate);
  const float rate = stereo->sample_rate;
  auto [left, right] = dsp::take_stereo_channels(std::move(*stereo));
  return make_sample(std::move(left), std::move(right), rate);
}

InstrumentGroup group_from_record(const SamplerGroup& g) {
  InstrumentGroup ig;
  ig.name = g.name;
  ig.extra_sfz_opcodes = g.extra_sfz_opcodes;
  ig.voice_limit = g.poly_limit;
  ig.gain_db = g.gain_db;
  ig.pan = g.pan;
  ig.output = g.output;
  ig.exclusive_group = g.exclusive_group;
  ig.sw_last = g.sw_last;
  ig.sw_down = g.sw_down;
  ig.sw_up = g.sw_up;
  ig.sw_previous = g.sw_previous;
  ig.sw_lolast = g.sw_lolast;
  ig.sw_hilast = g.sw_hilast;
  ig.sw_default = g.sw_default;
  ig.sw_label = g.sw_label;
  ig.mod_routes = g.mod_routes;
  ig.amp_eg_source = g.eg1_params;
  ig.filter_eg_source = g.eg2_params;
  ig.lfo_sources = g.lfo_params;
  ig.filter_source = g.filter_params;
  ig.voice_overrides.amp_eg = g.eg1_params;
  ig.voice_overrides.filter_eg = g.eg2_params;
  ig.voice_overrides.lfo = g.lfo_params;
  ig.voice_overrides.filter = g.filter_params;
  ig.master_gain_db = g.master_gain_db;
  ig.master_pan = g.master_pan;
  ig.master_tune = g.master_tune;
  return ig;
}

void index_zones(const SamplerInstrument* instrument, std::map<uint64_t, const EngineZone*>& out) {
  if (instrument == nullptr) return;
  for (const InstrumentLayer& layer : instrument->layers)
    for (const InstrumentGroup& group : layer.groups)
      for (const EngineZone& zone : group.zones) out.emplace(zone.zone_id, &zone);
}

// Keeps `built` as the built one and hands a playable copy over, in the
// builder's turn.
void hand_over(SamplerSharedState& shared, BuiltInstrument::Turn& turn,
               std::shared_ptr<const SamplerInstrument> built) {
  auto playable = std::make_shared<SamplerInstrument>(clone_instrument(*built));
  prepare_instrument(*playable);
  turn.keep(std::move(built));
  // One the audio thread never took is simply replaced.
  shared.instruments.publish(std::make_unique<InstrumentBox>(InstrumentBox{std::move(playable)}));
}

void hand_over(SamplerSharedState& shared, BuiltInstrument::Turn& turn, SamplerInstrument instrument) {
  hand_over(shared, turn, std::make_shared<const SamplerInstrument>(std::move(instrument)));
}

void tell_host_about_lists(SamplerSharedState& shared, uint32_t buses_before, uint32_t buses_after,
                           bool mark_dirty = true) {
  uint32_t what = HostNotifier::kNoteNameChanged | (mark_dirty ? HostNotifier::kMarkDirty : 0u);
  shared.params.notifier.post(what);
  if (buses_before != buses_after) shared.params.notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_LIST);
}

}  // namespace

ZoneList zone_list_of(const SamplerInstrument& instrument) {
  ZoneList zones;
  std::size_t count = 0;
  for (const InstrumentLayer& layer : instrument.layers)
    for (const InstrumentGroup& group : layer.groups) count += group.zones.size();
  zones.reserve(count);
  uint64_t group_id = 0;
  for (const InstrumentLayer& layer : instrument.layers)
    for (const InstrumentGroup& group : layer.groups) {
      ++group_id;
      for (const EngineZone& z : group.zones) {
        SamplerZone zone;
        static_cast<ZoneSettings&>(zone) = z;
        zone.start_note = z.start_note;
        zone.end_note = z.end_note;
        zone.vel_low = z.vel_low;
        zone.vel_high = z.vel_high;
        zone.group = group.name;
        zone.group_id = group_id;
        zones.push_back(std::move(zone));
      }
    }
  return zones;
}

GroupList group_list_of(const SamplerInstrument& instrument) {
  GroupList groups;
  for (const InstrumentLayer& layer : instrument.layers) {
    for (const InstrumentGroup& g : layer.groups) {
      SamplerGroup r;
      r.name = g.name;
      r.group_id = groups.size() + 1;
      r.extra_sfz_opcodes = g.extra_sfz_opcodes;
      r.sw_label = g.sw_label;
      r.mod_routes = g.mod_routes;
      r.lfo_params = g.voice_overrides.lfo;
      r.poly_limit = g.voice_limit;
      r.filter_params = g.voice_overrides.filter;
      r.eg1_params = g.voice_overrides.amp_eg;
      r.eg2_params = g.voice_overrides.filter_eg;
      r.gain_db = g.gain_db;
      r.pan = g.pan;
      r.sw_last = g.sw_last;
      r.sw_down = g.sw_down;
      r.sw_up = g.sw_up;
      r.sw_previous = g.sw_previous;
      r.sw_lolast = g.sw_lolast;
      r.sw_hilast = g.sw_hilast;
      r.sw_default = g.sw_default;
      r.output = g.output;
      r.exclusive_group = g.exclusive_group;
      // The layer's level, pan and tune add to the group's master values as
      // they do at note-on, so the lists' instrument plays them in a plain
      // layer.
      r.master_gain_db = g.master_gain_db + layer.gain_db;
      r.master_pan = g.master_pan + layer.pan;
      r.master_tune = g.master_tune + layer.tune;
      groups.push_back(std::move(r));
    }
  }
  return groups;
}

EngineZone engine_zone_from_state(const SamplerZone& zone, float sample_rate, const EngineZone* reuse) {
  std::vector<SampleRef> samples;
  SampleRef main;
  if (reuse != nullptr && reuse->files == zone.files) {
    samples = reuse->variants;
    main = reuse->sample;
  } else {
    for (const std::string& path : zone.files) samples.push_back(decode_zone_file(path, sample_rate));
    main = samples.empty() ? silent_sample(sample_rate) : samples.front();
  }
  const auto clamp_key = [](uint64_t k) { return static_cast<uint8_t>(std::min<uint64_t>(k, 127)); };
  EngineZone ez = new_engine_zone(zone.name, main, zone.root_key, clamp_key(zone.start_note), clamp_key(zone.end_note),
                                  zone.vel_low, zone.vel_high, std::move(samples));
  static_cast<ZoneSettings&>(ez) = static_cast<const ZoneSettings&>(zone);
  ez.edits.clear();
  return ez;
}

SamplerInstrument instrument_from_lists(const ZoneList& zones, const GroupList& groups, float sample_rate,
                                        const SamplerInstrument* previous,
                                        std::span<const std::shared_ptr<const SamplerInstrument>> more) {
  std::map<uint64_t, const EngineZone*> reuse;
  index_zones(previous, reuse);
  for (const auto& instrument : more) index_zones(instrument.get(), reuse);
  auto convert = [&](const SamplerZone& z) {
    const auto it = reuse.find(z.zone_id);
    return engine_zone_from_state(z, sample_rate, it == reuse.end() ? nullptr : it->second);
  };

  // A zone goes to the record of its group's identity while that record
  // still has the zone's group name (groups of one name, as every SFZ
  // group is unnamed, stay apart); else to the first record of its group
  // name (two records of one name: the first takes the zones); else to a
  // default group per name, in the order the names first occur.
  std::vector<InstrumentGroup> built;
  std::map<uint64_t, std::size_t> by_id;
  std::map<std::string, std::size_t> by_name;
  for (const SamplerGroup& g : groups) {
    if (g.group_id != 0) by_id.emplace(g.group_id, built.size());
    by_name.emplace(g.name, built.size());
    built.push_back(group_from_record(g));
  }
  for (const SamplerZone& z : zones) {
    std::optional<std::size_t> at;
    if (const auto it = by_id.find(z.group_id);
        z.group_id != 0 && it != by_id.end() && built[it->second].name == z.group)
      at = it->second;
    if (!at) {
      const auto [it, added] = by_name.emplace(z.group, built.size());
      if (added) {
        InstrumentGroup ig;
        ig.name = z.group;
        built.push_back(std::move(ig));
      }
      at = it->second;
    }
    built[*at].zones.push_back(convert(z));
  }
  SamplerInstrument instrument = default_instrument();
  instrument.layers.front().groups = std::move(built);
  return instrument;
}

void apply_zone_edits(SamplerInstrument& instrument, const ZoneEditMap& edits) {
  for (InstrumentLayer& layer : instrument.layers)
    for (InstrumentGroup& group : layer.groups)
      for (EngineZone& zone : group.zones) {
        const auto it = edits.find(zone.zone_id);
        zone.edits = it == edits.end() ? EditList{} : it->second;
      }
}

void sampler_install_lists(SamplerSharedState& shared, ZoneList zones, GroupList groups) {
  BuiltInstrument::Turn turn = shared.built.take_turn();
  auto zone_list = std::make_shared<const ZoneList>(std::move(zones));
  auto group_list = std::make_shared<const GroupList>(std::move(groups));
  const uint32_t buses_before = output_bus_count(shared);
  shared.lists.publish(zone_list, group_list);
  const ZoneEditMap edits = shared.lists.zone_edits();
  const float rate = static_cast<float>(shared.params.sample_rate.load(std::memory_order_relaxed));
  SamplerInstrument instrument = instrument_from_lists(*zone_list, *group_list, rate, turn.current().get());
  apply_zone_edits(instrument, edits);
  hand_over(shared, turn, std::move(instrument));
  tell_host_about_lists(shared, buses_before, output_bus_count(shared));
}

void sampler_install_instrument(SamplerSharedState& shared, SamplerInstrument instrument, ZoneList zones,
                                GroupList groups, bool mark_dirty) {
  BuiltInstrument::Turn turn = shared.built.take_turn();
  const uint32_t buses_before = output_bus_count(shared);
  const ZoneEditMap edits = shared.lists.install(std::move(zones), std::move(groups), &default_bus_name);
  apply_zone_edits(instrument, edits);
  hand_over(shared, turn, std::move(instrument));
  tell_host_about_lists(shared, buses_before, output_bus_count(shared), mark_dirty);
}

void sampler_install_instrument(SamplerSharedState& shared, std::shared_ptr<const SamplerInstrument> instrument,
                                std::shared_ptr<const ZoneList> zones, std::shared_ptr<const GroupList> groups,
                                bool mark_dirty) {
  BuiltInstrument::Turn turn = shared.built.take_turn();
  const uint32_t buses_before = output_bus_count(shared);
  const ZoneEditMap edits = shared.lists.install(std::move(zones), std::move(groups), &default_bus_name);
  bool edited = false;
  for (const InstrumentLayer& layer : instrument->layers)
    for (const InstrumentGroup& group : layer.groups)
      for (const EngineZone& zone : group.zones) edited = edited || !zone.edits.empty() || edits.contains(zone.zone_id);
  if (edited) {
    SamplerInstrument copy = clone_instrument(*instrument);
    apply_zone_edits(copy, edits);
    hand_over(shared, turn, std::move(copy));
  } else {
    hand_over(shared, turn, std::move(instrument));
  }
  tell_host_about_lists(shared, buses_before, output_bus_count(shared), mark_dirty);
}

void sampler_install_saved_lists(SamplerSharedState& shared, SavedLists lists) {
  BuiltInstrument::Turn turn = shared.built.take_turn();
  const std::shared_ptr<const ZoneList> current = shared.lists.zones();
  AppliedLists applied = apply_saved_lists(lists, *current, *shared.lists.groups());
  const float rate = static_cast<float>(shared.params.sample_rate.load(std::memory_order_relaxed));
  SamplerInstrument instrument = instrument_from_lists(applied.zones, applied.groups, rate, turn.current().get());
  const uint32_t buses_before = output_bus_count(shared);
  const ZoneEditMap edits =
      shared.lists.install(std::move(applied.zones), std::move(applied.groups), &default_bus_name);
  apply_zone_edits(instrument, edits);
  hand_over(shared, turn, std::move(instrument));
  tell_host_about_lists(shared, buses_before, output_bus_count(shared), false);
  request_process(shared);
}

namespace {

void rebuild_with_edits(SamplerSharedState& shared, BuiltInstrument::Turn& turn, bool mark_dirty) {
  const ZoneEditMap edits = shared.lists.zone_edits();
  shared.lists.touch_edits();
  SamplerInstrument instrument = turn.current() ? clone_instrument(*turn.current()) : default_instrument();
  apply_zone_edits(instrument, edits);
  hand_over(shared, turn, std::move(instrument));
  request_process(shared);
  if (mark_dirty) shared.params.notifier.post(HostNotifier::kMarkDirty);
}

}  // namespace

void sampler_set_zone_edits(SamplerSharedState& shared, uint64_t zone_id, EditList edits) {
  BuiltInstrument::Turn turn = shared.built.take_turn();
  shared.lists.store_zone_edits(zone_id, std::move(edits));
  rebuild_with_edits(shared, turn, true);
}

void sampler_remove_zone_edits(SamplerSharedState& shared, uint64_t zone_id) {
  BuiltInstrument::Turn turn = shared.built.take_turn();
  if (!shared.lists.remove_zone_edits(zone_id)) return;
  rebuild_with_edits(shared, turn, false);
}

void sampler_restore_zone_edits(SamplerSharedState& shared, IndexedZoneEdits edits, bool attach_now) {
  BuiltInstrument::Turn turn = shared.built.take_turn();
  shared.lists.restore_zone_edits(std::move(edits), attach_now);
  rebuild_with_edits(shared, turn, false);
}

bool sampler_publish_lists(SamplerSharedState& shared, std::shared_ptr<const ZoneList> zones,
                           std::shared_ptr<const GroupList> groups, bool note_names_changed) {
  const auto [was, now] = shared.lists.publish(std::move(zones), std::move(groups));
  const uint32_t before = output_bus_count(*was.bus_names, *was.zones, *was.groups);
  const uint32_t after = output_bus_count(*now.bus_names, *now.zones, *now.groups);
  shared.params.notifier.post(HostNotifier::kMarkDirty | (note_names_changed ? HostNotifier::kNoteNameChanged : 0u));
  if (before != after) shared.params.notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_LIST);
  return before != after;
}

void sampler_store_zone_edits(SamplerSharedState& shared, uint64_t zone_id, EditList edits) {
  shared.lists.store_zone_edits(zone_id, std::move(edits));
  shared.lists.touch_edits();
  shared.params.notifier.post(HostNotifier::kMarkDirty);
}

void sampler_rebuild(SamplerSharedState& shared, bool edits_only,
                     std::span<const std::shared_ptr<const SamplerInstrument>> reuse) {
  BuiltInstrument::Turn turn = shared.built.take_turn();
  const auto [zones, groups, edits] =
      shared.lists.read([](const EditorLists::Fields& f) { return std::tuple(f.zones, f.groups, f.zone_edits); });
  SamplerInstrument instrument;
  if (edits_only && turn.current()) {
    instrument = clone_instrument(*turn.current());
  } else {
    const float rate = static_cast<float>(shared.params.sample_rate.load(std::memory_order_relaxed));
    instrument = instrument_from_lists(*zones, *groups, rate, turn.current().get(), reuse);
  }
  apply_zone_edits(instrument, edits);
  hand_over(shared, turn, std::move(instrument));
  request_process(shared);
}

SamplerInstrument instrument_for_export(SamplerSharedState& shared) {
  std::vector<ParamValueEntry> values;
  for (const ParamSpec& row : sampler_param_table()) values.push_back({row.id, shared.params.get(row.id)});
  const std::shared_ptr<const SamplerInstrument> current = shared.built.settled();
  const std::shared_ptr<const ZoneList> zones = shared.zone_list();
  const std::shared_ptr<const GroupList> groups = shared.group_list();

  SamplerInstrument result = current ? clone_instrument(*current) : default_instrument();
  if (!zones->empty()) {
    const float rate = static_cast<float>(shared.params.sample_rate.load(std::memory_order_relaxed));
    SamplerInstrument from_lists = instrument_from_lists(*zones, *groups, rate, current.get());
    InstrumentLayer layer = result.layers.empty() ? InstrumentLayer{} : clone_layer(result.layers.front());
    layer.groups = std::move(from_lists.layers.front().groups);
    // The lists' groups carry the layer's level, pan and tune already.
    layer.gain_db = 0.0f;
    layer.pan = 0.0f;
    layer.tune = 0.0f;
    result.layers.clear();
    result.layers.push_back(std::move(layer));
  }
  result.param_values = std::move(values);
  return result;
}

std::shared_ptr<const SamplerInstrument> sampler_built_instrument(SamplerSharedState& shared) {
  return shared.built.latest();
}

std::shared_ptr<SamplerInstrument> playable_instrument(SamplerSharedState& shared) {
  BuiltInstrument::Turn turn = shared.built.take_turn();
  auto playable =
      std::make_shared<SamplerInstrument>(turn.current() ? clone_instrument(*turn.current()) : default_instrument());
  prepare_instrument(*playable);
  return playable;
}

}  // namespace orvane::sampler
