#include "plugins/sampler/saved_lists.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

namespace orvane::sampler {

namespace {

// Settings compare by their bits, so a saved -0.0 stays -0.0.
bool same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
template <typename T>
bool same(const T& a, const T& b) {
  return a == b;
}

// Into `out` only when `value` is not the default.
template <typename T, typename U>
void put(std::optional<T>& out, const U& value, const U& fallback) {
  if (!same(value, fallback)) out = static_cast<T>(value);
}

template <typename T, typename U>
void take(U& field, const std::optional<T>& saved, const U& fallback) {
  field = saved ? static_cast<U>(*saved) : fallback;
}

// A zone with a record's seven first fields and every default.
SamplerZone defaults_of(const SamplerZoneState& s) {
  return new_zone(s.name, s.files, s.start_note, s.end_note, s.vel_low, s.vel_high, s.group);
}

bool same_curve(const std::array<float, kCurvePoints>& a, const std::array<float, kCurvePoints>& b) {
  for (std::size_t i = 0; i < kCurvePoints; ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}

bool default_slot(const ModRoute& r, const ModRoute& d) {
  return r.source == d.source && r.cc == d.cc && r.target == d.target && same(r.depth, d.depth) &&
         r.active == d.active && same_curve(r.curve, d.curve);
}

}  // namespace

ModRouteTable route_table_of(const std::vector<SamplerModRouteState>& routes) {
  ModRouteTable table = new_mod_route_table();
  for (std::size_t i = 0; i < routes.size() && i < kRouteSlots; ++i) {
    const SamplerModRouteState& r = routes[i];
    ModRoute& slot = table[i];
    slot.source = r.source;
    slot.cc = r.source_cc;
    slot.target = r.target;
    slot.depth = r.depth;
    slot.active = r.active;
    const std::vector<float>& c = r.source_curve;
    RouteCurve::Points points{};
    if (c.size() == kCurvePoints) {
      std::copy(c.begin(), c.end(), points.begin());
    } else if (c.size() == 1) {
      points.fill(c.front());
    } else if (c.size() > 1) {
      for (std::size_t p = 0; p < kCurvePoints; ++p) {
        const double x = static_cast<double>(p) * static_cast<double>(c.size() - 1) / (kCurvePoints - 1);
        const std::size_t k = std::min(static_cast<std::size_t>(x), c.size() - 2);
        const double f = x - static_cast<double>(k);
        points[p] = static_cast<float>(c[k] + (c[k + 1] - c[k]) * f);
      }
    }
    if (!c.empty()) slot.curve = RouteCurve(points);
  }
  return table;
}

std::vector<SamplerModRouteState> route_states_of(const ModRouteTable& table) {
  const ModRouteTable fresh = new_mod_route_table();
  std::size_t used = 0;
  for (std::size_t i = 0; i < kRouteSlots; ++i)
    if (!default_slot(table[i], fresh[i])) used = i + 1;
  std::vector<SamplerModRouteState> out;
  for (std::size_t i = 0; i < used; ++i) {
    const ModRoute& r = table[i];
    SamplerModRouteState s{r.source, r.cc, r.target, r.depth, r.active, {}};
    if (!same_curve(r.curve, fresh[i].curve)) {
      const RouteCurve::Points points = r.curve.points();
      s.source_curve.assign(points.begin(), points.end());
    }
    out.push_back(std::move(s));
  }
  return out;
}

SamplerZoneState zone_state_of(const SamplerZone& z) {
  SamplerZoneState s;
  s.name = z.name;
  s.files = z.files;
  s.start_note = z.start_note;
  s.end_note = z.end_note;
  s.vel_low = z.vel_low;
  s.vel_high = z.vel_high;
  s.group = z.group;
  const SamplerZone d = defaults_of(s);
  put(s.output, z.output, d.output);
  put(s.root_key, z.root_key, d.root_key);
  put(s.key_fade_low, z.key_fade_low, d.key_fade_low);
  put(s.key_fade_high, z.key_fade_high, d.key_fade_high);
  put(s.vel_fade_low, z.vel_fade_low, d.vel_fade_low);
  put(s.vel_fade_high, z.vel_fade_high, d.vel_fade_high);
  s.key_fade_in = z.key_fade_in;
  s.key_fade_out = z.key_fade_out;
  s.vel_fade_in = z.vel_fade_in;
  s.vel_fade_out = z.vel_fade_out;
  put(s.pitch_offset, z.pitch_offset, d.pitch_offset);
  put(s.key_tracking, z.key_tracking, d.key_tracking);
  put(s.velocity_curve, z.velocity_curve, d.velocity_curve);
  put(s.key_tracking_curve, z.key_tracking_curve, d.key_tracking_curve);
  put(s.gain_db, z.gain_db, d.gain_db);
  put(s.pan, z.pan, d.pan);
  put(s.width, z.width, d.width);
  put(s.position, z.position, d.position);
  put(s.amp_keytrack_db, z.amp_keytrack_db, d.amp_keytrack_db);
  put(s.reverse, z.reverse, d.reverse);
  put(s.play_mode, z.play_mode, d.play_mode);
  put(s.loop_mode, z.loop_mode, d.loop_mode);
  put(s.loop_direction, z.loop_direction, d.loop_direction);
  put(s.loop_start, z.loop_start, d.loop_start);
  put(s.loop_end, z.loop_end, d.loop_end);
  put(s.loop_count, z.loop_count, d.loop_count);
  put(s.loop_crossfade, z.loop_crossfade, d.loop_crossfade);
  put(s.start_offset, z.start_offset, d.start_offset);
  put(s.offset_random, z.offset_random, d.offset_random);
  put(s.end_offset, z.end_offset, d.end_offset);
  put(s.delay, z.delay, d.delay);
  put(s.delay_random, z.delay_random, d.delay_random);
  put(s.pitch_bend_up, z.pitch_bend_up, d.pitch_bend_up);
  put(s.pitch_bend_down, z.pitch_bend_down, d.pitch_bend_down);
  put(s.variant_mode, z.variant_mode, d.variant_mode);
  put(s.channel_low, z.channel_low, d.channel_low);
  put(s.channel_high, z.channel_high, d.channel_high);
  put(s.pitch_bend_low, z.pitch_bend_low, d.pitch_bend_low);
  put(s.pitch_bend_high, z.pitch_bend_high, d.pitch_bend_high);
  s.cc_conditions = z.cc_conditions;
  put(s.random_low, z.random_low, d.random_low);
  put(s.random_high, z.random_high, d.random_high);
  put(s.seq_length, z.seq_length, d.seq_length);
  put(s.seq_position, z.seq_position, d.seq_position);
  put(s.off_by, z.off_by, d.off_by);
  put(s.off_mode, z.off_mode, d.off_mode);
  put(s.amp_veltrack, z.amp_veltrack, d.amp_veltrack);
  put(s.count, z.count, d.count);
  s.mod_routes = route_states_of(z.mod_routes);
  s.extra_sfz_opcodes = z.extra_sfz_opcodes;
  s.layered = z.layered;
  if (z.exclusive_class != 0) s.exclusive_class = z.exclusive_class;
  s.silenced_by = z.silenced_by;
  s.amp_eg = z.amp_eg.optional();
  s.filter_eg = z.filter_eg.optional();
  return s;
}

SamplerZone zone_from_state(const SamplerZoneState& s, const SamplerZone* base) {
  const SamplerZone d = defaults_of(s);
  SamplerZone z = base != nullptr ? *base : d;
  z.name = s.name;
  z.files = s.files;
  z.start_note = s.start_note;
  z.end_note = s.end_note;
  z.vel_low = s.vel_low;
  z.vel_high = s.vel_high;
  z.group = s.group;
  take(z.output, s.output, d.output);
  take(z.root_key, s.root_key, d.root_key);
  take(z.key_fade_low, s.key_fade_low, d.key_fade_low);
  take(z.key_fade_high, s.key_fade_high, d.key_fade_high);
  take(z.vel_fade_low, s.vel_fade_low, d.vel_fade_low);
  take(z.vel_fade_high, s.vel_fade_high, d.vel_fade_high);
  z.key_fade_in = s.key_fade_in;
  z.key_fade_out = s.key_fade_out;
  z.vel_fade_in = s.vel_fade_in;
  z.vel_fade_out = s.vel_fade_out;
  take(z.pitch_offset, s.pitch_offset, d.pitch_offset);
  take(z.key_tracking, s.key_tracking, d.key_tracking);
  take(z.velocity_curve, s.velocity_curve, d.velocity_curve);
  take(z.key_tracking_curve, s.key_tracking_curve, d.key_tracking_curve);
  take(z.gain_db, s.gain_db, d.gain_db);
  take(z.pan, s.pan, d.pan);
  take(z.width, s.width, d.width);
  take(z.position, s.position, d.position);
  take(z.amp_keytrack_db, s.amp_keytrack_db, d.amp_keytrack_db);
  take(z.reverse, s.reverse, d.reverse);
  take(z.play_mode, s.play_mode, d.play_mode);
  take(z.loop_mode, s.loop_mode, d.loop_mode);
  take(z.loop_direction, s.loop_direction, d.loop_direction);
  take(z.loop_start, s.loop_start, d.loop_start);
  take(z.loop_end, s.loop_end, d.loop_end);
  take(z.loop_count, s.loop_count, d.loop_count);
  take(z.loop_crossfade, s.loop_crossfade, d.loop_crossfade);
  take(z.start_offset, s.start_offset, d.start_offset);
  take(z.offset_random, s.offset_random, d.offset_random);
  take(z.end_offset, s.end_offset, d.end_offset);
  take(z.delay, s.delay, d.delay);
  take(z.delay_random, s.delay_random, d.delay_random);
  take(z.pitch_bend_up, s.pitch_bend_up, d.pitch_bend_up);
  take(z.pitch_bend_down, s.pitch_bend_down, d.pitch_bend_down);
  take(z.variant_mode, s.variant_mode, d.variant_mode);
  take(z.channel_low, s.channel_low, d.channel_low);
  take(z.channel_high, s.channel_high, d.channel_high);
  take(z.pitch_bend_low, s.pitch_bend_low, d.pitch_bend_low);
  take(z.pitch_bend_high, s.pitch_bend_high, d.pitch_bend_high);
  z.cc_conditions = s.cc_conditions;
  take(z.random_low, s.random_low, d.random_low);
  take(z.random_high, s.random_high, d.random_high);
  take(z.seq_length, s.seq_length, d.seq_length);
  take(z.seq_position, s.seq_position, d.seq_position);
  take(z.off_by, s.off_by, d.off_by);
  take(z.off_mode, s.off_mode, d.off_mode);
  take(z.amp_veltrack, s.amp_veltrack, d.amp_veltrack);
  take(z.count, s.count, d.count);
  z.mod_routes = route_table_of(s.mod_routes);
  z.extra_sfz_opcodes = s.extra_sfz_opcodes;
  // A record that says whether its zone layers holds all the zone has from
  // its file; an older one leaves that to the zone it was matched with.
  if (s.layered) {
    z.layered = *s.layered;
    z.exclusive_class = s.exclusive_class.value_or(0);
    z.silenced_by = s.silenced_by;
    z.amp_eg = s.amp_eg;
    z.filter_eg = s.filter_eg;
  }
  return z;
}

SamplerGroupState group_state_of(const SamplerGroup& g) {
  const SamplerGroup d;
  SamplerGroupState s;
  s.name = g.name;
  put(s.poly_limit, g.poly_limit, d.poly_limit);
  put(s.exclusive_group, g.exclusive_group, d.exclusive_group);
  put(s.gain_db, g.gain_db, d.gain_db);
  put(s.pan, g.pan, d.pan);
  put(s.output, g.output, d.output);
  s.sw_last = g.sw_last;
  s.sw_down = g.sw_down;
  s.sw_up = g.sw_up;
  s.sw_previous = g.sw_previous;
  s.sw_lolast = g.sw_lolast;
  s.sw_hilast = g.sw_hilast;
  s.sw_default = g.sw_default;
  s.sw_label = g.sw_label;
  s.eg1_params = g.eg1_params;
  s.eg2_params = g.eg2_params;
  s.lfo1_params = g.lfo_params[0];
  s.lfo2_params = g.lfo_params[1];
  s.lfo3_params = g.lfo_params[2];
  s.lfo4_params = g.lfo_params[3];
  s.filter_params = g.filter_params;
  s.mod_routes = route_states_of(g.mod_routes);
  s.extra_sfz_opcodes = g.extra_sfz_opcodes;
  return s;
}

SamplerGroup group_from_state(const SamplerGroupState& s, const SamplerGroup* base) {
  const SamplerGroup d;
  SamplerGroup g;
  g.name = s.name;
  if (base != nullptr) {
    g.group_id = base->group_id;
    g.master_gain_db = base->master_gain_db;
    g.master_pan = base->master_pan;
    g.master_tune = base->master_tune;
  }
  take(g.poly_limit, s.poly_limit, d.poly_limit);
  take(g.exclusive_group, s.exclusive_group, d.exclusive_group);
  take(g.gain_db, s.gain_db, d.gain_db);
  take(g.pan, s.pan, d.pan);
  take(g.output, s.output, d.output);
  g.sw_last = s.sw_last;
  g.sw_down = s.sw_down;
  g.sw_up = s.sw_up;
  g.sw_previous = s.sw_previous;
  g.sw_lolast = s.sw_lolast;
  g.sw_hilast = s.sw_hilast;
  g.sw_default = s.sw_default;
  g.sw_label = s.sw_label;
  g.eg1_params = s.eg1_params;
  g.eg2_params = s.eg2_params;
  g.lfo_params = {s.lfo1_params, s.lfo2_params, s.lfo3_params, s.lfo4_params};
  g.filter_params = s.filter_params;
  g.mod_routes = route_table_of(s.mod_routes);
  g.extra_sfz_opcodes = s.extra_sfz_opcodes;
  return g;
}

namespace {

// The saved groups, each lent its identity and master values by the file's
// group it stands for: the one at its place when the names agree place by
// place (groups of one name stay apart), else the first of its name not
// lent yet.
std::vector<SamplerGroup> groups_from_states(const std::vector<SamplerGroupState>& saved,
                                             const std::vector<SamplerGroup>& file_groups) {
  bool in_place = saved.size() == file_groups.size();
  for (std::size_t i = 0; in_place && i < saved.size(); ++i) in_place = saved[i].name == file_groups[i].name;
  std::vector<bool> lent(file_groups.size(), false);
  std::vector<SamplerGroup> out;
  out.reserve(saved.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    const SamplerGroup* base = nullptr;
    if (in_place) {
      base = &file_groups[i];
    } else {
      for (std::size_t j = 0; j < file_groups.size() && base == nullptr; ++j)
        if (!lent[j] && file_groups[j].name == saved[i].name) {
          lent[j] = true;
          base = &file_groups[j];
        }
    }
    out.push_back(group_from_state(saved[i], base));
  }
  return out;
}

// The changes of `zones` over the file's: a file zone found again at its
// place in the order, unchanged, is left out; every other zone is a record
// with its list position (and its file position when it is a file zone).
SavedLists changes_over_file(const std::vector<SamplerZone>& zones, const std::vector<SamplerZone>& file_zones) {
  SavedLists saved;
  saved.file_zones = file_zones.size();
  saved.groups_given = false;
  // File positions by identity, built only once the two lists part ways.
  std::unordered_map<uint64_t, std::size_t> position;
  bool indexed = false;
  std::vector<bool> seen(file_zones.size(), false);
  std::size_t next = 0;  // the file position an unchanged zone may take next
  for (std::size_t i = 0; i < zones.size(); ++i) {
    const SamplerZone& z = zones[i];
    std::optional<std::size_t> at;
    // Most zones stand where they stood, or a few places on (zones deleted
    // before them): looked for there first.
    for (std::size_t j = next; j < file_zones.size() && j < next + 16 && !at; ++j)
      if (file_zones[j].zone_id == z.zone_id) at = j;
    if (!at) {
      if (!indexed) {
        position.reserve(file_zones.size());
        for (std::size_t j = 0; j < file_zones.size(); ++j) position.emplace(file_zones[j].zone_id, j);
        indexed = true;
      }
      if (const auto it = position.find(z.zone_id); it != position.end()) at = it->second;
    }
    if (at && seen[*at]) at.reset();  // a copy that kept its identity is a zone of its own
    if (at && *at >= next && z == file_zones[*at]) {
      seen[*at] = true;
      next = *at + 1;
      continue;
    }
    SamplerZoneState record = zone_state_of(z);
    record.list_position = i;
    if (at) {
      seen[*at] = true;
      record.file_zone = *at;
      next = std::max(next, *at + 1);
    }
    saved.zones.push_back(std::move(record));
  }
  for (std::size_t j = 0; j < file_zones.size(); ++j)
    if (!seen[j]) saved.removed.push_back(j);
  return saved;
}

// The file zone a record of changes belongs to, when the file still has it
// there (its first file the same).
const SamplerZone* file_zone_of(const SamplerZoneState& s, const std::vector<SamplerZone>& file_zones) {
  if (!s.file_zone || *s.file_zone >= file_zones.size()) return nullptr;
  const SamplerZone& f = file_zones[*s.file_zone];
  const bool same_first = s.files.empty() ? f.files.empty() : !f.files.empty() && f.files.front() == s.files.front();
  return same_first ? &f : nullptr;
}

AppliedLists apply_changes(const SavedLists& saved, const std::vector<SamplerZone>& file_zones,
                           const std::vector<SamplerGroup>& file_groups) {
  AppliedLists out;
  const std::size_t known = static_cast<std::size_t>(*saved.file_zones);
  std::vector<bool> taken(known, false);
  for (const uint64_t j : saved.removed)
    if (j < known) taken[j] = true;
  for (const SamplerZoneState& r : saved.zones)
    if (r.file_zone && *r.file_zone < known) taken[*r.file_zone] = true;
  // The file zones the state kept as they were, in file order; those the
  // file no longer has are missing.
  std::vector<const SamplerZone*> kept;
  for (std::size_t j = 0; j < known; ++j) {
    if (taken[j]) continue;
    if (j < file_zones.size())
      kept.push_back(&file_zones[j]);
    else
      ++out.unmatched;
  }
  std::vector<const SamplerZoneState*> records;
  for (const SamplerZoneState& r : saved.zones) records.push_back(&r);
  std::stable_sort(records.begin(), records.end(), [](const SamplerZoneState* a, const SamplerZoneState* b) {
    return a->list_position.value_or(UINT64_MAX) < b->list_position.value_or(UINT64_MAX);
  });
  out.zones.reserve(kept.size() + records.size());
  std::size_t k = 0, r = 0;
  while (k < kept.size() || r < records.size()) {
    const bool record_here =
        r < records.size() && (k == kept.size() || records[r]->list_position.value_or(UINT64_MAX) <= out.zones.size());
    if (!record_here) {
      out.zones.push_back(*kept[k++]);
      continue;
    }
    const SamplerZoneState& s = *records[r++];
    const SamplerZone* base = file_zone_of(s, file_zones);
    if (s.file_zone && base == nullptr) ++out.unmatched;
    out.zones.push_back(zone_from_state(s, base));
  }
  out.groups = saved.groups_given ? groups_from_states(saved.groups, file_groups) : file_groups;
  return out;
}

}  // namespace

std::optional<SavedLists> lists_to_save(const std::shared_ptr<const std::vector<SamplerZone>>& zones,
                                        const std::shared_ptr<const std::vector<SamplerGroup>>& groups,
                                        const std::shared_ptr<const std::vector<SamplerZone>>& file_zones,
                                        const std::shared_ptr<const std::vector<SamplerGroup>>& file_groups) {
  // The lists a load installed are the file's own: nothing to compare.
  if (zones == file_zones && groups == file_groups) return std::nullopt;
  const bool groups_same = groups == file_groups || *groups == *file_groups;
  if (file_zones->empty() && file_groups->empty()) {
    if (zones->empty() && groups->empty()) return std::nullopt;
    SavedLists whole;
    for (const SamplerZone& z : *zones) whole.zones.push_back(zone_state_of(z));
    for (const SamplerGroup& g : *groups) whole.groups.push_back(group_state_of(g));
    return whole;
  }
  SavedLists changes = changes_over_file(*zones, *file_zones);
  if (!groups_same) {
    changes.groups_given = true;
    for (const SamplerGroup& g : *groups) changes.groups.push_back(group_state_of(g));
  }
  if (changes.zones.empty() && changes.removed.empty() && !changes.groups_given) return std::nullopt;
  return changes;
}

AppliedLists apply_saved_lists(const SavedLists& saved, const std::vector<SamplerZone>& file_zones,
                               const std::vector<SamplerGroup>& file_groups) {
  if (saved.file_zones) return apply_changes(saved, file_zones, file_groups);
  using Match = bool (*)(const SamplerZoneState&, const SamplerZone&);
  // From the closest likeness to the loosest; each file zone lends itself once.
  static constexpr Match kTiers[] = {
      // Regions cut from one file differ in their ranges and offsets.
      [](const SamplerZoneState& s, const SamplerZone& f) {
        return s.files == f.files && s.group == f.group && s.name == f.name && s.start_note == f.start_note &&
               s.end_note == f.end_note && s.vel_low == f.vel_low && s.vel_high == f.vel_high &&
               s.start_offset.value_or(0) == f.start_offset && s.end_offset.value_or(0) == f.end_offset;
      },
      [](const SamplerZoneState& s, const SamplerZone& f) {
        return s.files == f.files && s.group == f.group && s.name == f.name;
      },
      [](const SamplerZoneState& s, const SamplerZone& f) { return s.files == f.files && s.group == f.group; },
      [](const SamplerZoneState& s, const SamplerZone& f) { return !s.files.empty() && s.files == f.files; },
      [](const SamplerZoneState& s, const SamplerZone& f) { return s.name == f.name && s.group == f.group; },
  };
  std::vector<const SamplerZone*> base(saved.zones.size(), nullptr);
  std::vector<bool> lent(file_zones.size(), false);
  for (const Match matches : kTiers) {
    // Equal zones pair up in their order: the search goes on after the last
    // zone lent.
    std::size_t next = 0;
    for (std::size_t i = 0; i < saved.zones.size(); ++i) {
      if (base[i] != nullptr) continue;
      for (std::size_t k = 0; k < file_zones.size(); ++k) {
        const std::size_t j = (next + k) % file_zones.size();
        if (lent[j] || !matches(saved.zones[i], file_zones[j])) continue;
        lent[j] = true;
        base[i] = &file_zones[j];
        next = j + 1;
        break;
      }
    }
  }
  AppliedLists out;
  for (std::size_t i = 0; i < saved.zones.size(); ++i) {
    if (base[i] == nullptr) ++out.unmatched;
    out.zones.push_back(zone_from_state(saved.zones[i], base[i]));
  }
  out.groups = groups_from_states(saved.groups, file_groups);
  return out;
}

}  // namespace orvane::sampler
