#include "plugins/sampler/saved_lists.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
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

std::string saved_text(const std::vector<SamplerZone>& zones, const std::vector<SamplerGroup>& groups) {
  PluginState record;
  record.sampler_zones.emplace();
  for (const SamplerZone& z : zones) record.sampler_zones->push_back(zone_state_of(z));
  record.sampler_groups.emplace();
  for (const SamplerGroup& g : groups) record.sampler_groups->push_back(group_state_of(g));
  return write_plugin_state(record);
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

SamplerGroup group_from_state(const SamplerGroupState& s) {
  const SamplerGroup d;
  SamplerGroup g;
  g.name = s.name;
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

bool lists_differ(const std::vector<SamplerZone>& zones, const std::vector<SamplerGroup>& groups,
                  const std::vector<SamplerZone>& file_zones, const std::vector<SamplerGroup>& file_groups) {
  if (zones.size() != file_zones.size() || groups.size() != file_groups.size()) return true;
  return saved_text(zones, groups) != saved_text(file_zones, file_groups);
}

AppliedLists apply_saved_lists(const SavedLists& saved, const std::vector<SamplerZone>& file_zones) {
  using Match = bool (*)(const SamplerZoneState&, const SamplerZone&);
  // From the closest likeness to the loosest; each file zone lends itself once.
  static constexpr Match kTiers[] = {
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
  for (const SamplerGroupState& g : saved.groups) out.groups.push_back(group_from_state(g));
  return out;
}

}  // namespace orvane::sampler
