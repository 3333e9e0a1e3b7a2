#include <algorithm>
#include <cmath>
#include <limits>

#include "plugins/sampler/editor/choices.h"
#include "plugins/sampler/editor/page_values.h"
#include "plugins/sampler/editor/worker.h"
#include "plugins/sampler/editor/zone_page.h"
#include "plugins/sampler/editor_ops.h"
#include "plugins/sampler/formats/sfz_values.h"
#include "plugins/sampler/instrument_build.h"

namespace orvane::sampler::editor {

namespace {

// The open zone changed by `change` in a copy of the list, published and
// played; `change` answers false to leave everything as it was.
template <typename F>
void change_open_zone(State& s, bool note_names, F&& change) {
  if (!s.open_zone) return;
  ZoneList copy = *s.shared->zone_list();
  const std::optional<std::size_t> i = zone_position(copy, *s.open_zone);
  if (!i || !change(copy[*i])) return;
  sampler_publish_lists(*s.shared, std::make_shared<const ZoneList>(std::move(copy)), nullptr, note_names);
  s.worker->request_build(true);
}

// A route slot of the open zone changed by `change`; a slot past the last
// changes nothing.
template <typename F>
void change_route(State& s, uint64_t slot, F&& change) {
  if (slot >= kRouteSlots) return;
  change_open_zone(s, false, [&](SamplerZone& z) {
    ModRoute& r = z.mod_routes[slot];
    change(r);
    return true;
  });
}

template <typename F>
void change_condition(State& s, uint64_t index, F&& change) {
  change_open_zone(s, false, [&](SamplerZone& z) {
    if (index >= z.cc_conditions.size()) return false;
    change(z.cc_conditions[index]);
    return true;
  });
}

std::array<float, kCurvePoints> linear_curve() { return velocity_curve_table(0); }

}  // namespace

// ---- shared helpers ---------------------------------------------------------------------------

std::vector<ExtraOpcode> parse_opcode_text(std::string_view text) {
  std::vector<ExtraOpcode> out;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !blank(text[i])) ++i;
    const std::string_view token = text.substr(start, i - start);
    const std::size_t eq = token.find('=');
    if (token.empty() || eq == std::string_view::npos) continue;
    std::string name;
    for (char c : token.substr(0, eq)) {
      const bool kept =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      if (kept) name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    if (name.empty() || !formats::is_known_sfz_opcode(name)) continue;
    out.push_back({std::move(name), std::string(token.substr(eq + 1))});
  }
  return out;
}

std::string format_opcode_text(const std::vector<ExtraOpcode>& pairs) {
  std::string out;
  for (const ExtraOpcode& p : pairs) {
    if (!formats::is_known_sfz_opcode(p.name)) continue;
    if (!out.empty()) out.push_back(' ');
    out += p.name + "=" + p.value;
  }
  return out;
}

std::pair<FadeRange, uint8_t> fade_range_from_values(float a, float b) {
  const auto low = static_cast<uint8_t>(round_clamped(a, 0, 127));
  const auto high = static_cast<uint8_t>(round_clamped(std::max<double>(b, low), 0, 127));
  if (high <= low) return {std::nullopt, 0};
  return {std::pair{low, high}, static_cast<uint8_t>(high - low)};
}

uint8_t curve_shape_of(const std::array<float, kCurvePoints>& curve) {
  for (uint8_t k = 0; k < kCustomCurve; ++k) {
    const std::array<float, kCurvePoints> table = velocity_curve_table(k);
    bool same = true;
    for (std::size_t i = 0; i < kCurvePoints && same; ++i) same = std::fabs(curve[i] - table[i]) <= 0.001f;
    if (same) return k;
  }
  return kCustomCurve;
}

std::vector<OutputChoice> output_bus_choices(const BusNames& names, uint64_t output) {
  std::vector<OutputChoice> out;
  for (uint64_t i = 0; i < names.size(); ++i) out.push_back({output_bus_name(names, i), i});
  if (output >= names.size() && output < kMaxOutputBuses)
    out.push_back({std::to_string(output) + ": " + output_bus_name(names, output), output});
  return out;
}

std::string zone_opcode_text(const State& s, std::size_t index) {
  const std::shared_ptr<const ZoneList> zones = s.shared->zone_list();
  return index < zones->size() ? format_opcode_text((*zones)[index].extra_sfz_opcodes) : std::string();
}

std::string group_opcode_text(const State& s, const std::string& name) {
  const std::shared_ptr<const GroupList> groups = s.shared->group_list();
  for (const SamplerGroup& g : *groups)
    if (g.name == name) return format_opcode_text(g.extra_sfz_opcodes);
  return {};
}

// ---- the zone page's messages -------------------------------------------------------------------

void zone_page_update(State& s, const msg::ZoneValueChanged& m) {
  if (!std::isfinite(m.value) || m.field > kZoneCount) return;
  const double v = m.value;
  change_open_zone(s, false, [&](SamplerZone& z) {
    switch (m.field) {
      case kZoneRootKey: z.root_key = static_cast<uint8_t>(round_clamped(v, 0, 127)); break;
      case kZoneGainDb: z.gain_db = clamp_float(v, -96, 24); break;
      case kZonePan: z.pan = clamp_float(v / 100, -1, 1); break;
      case kZoneWidth: z.width = clamp_float(v / 100, 0, 2); break;
      case kZonePosition: z.position = clamp_float(v / 100, -1, 1); break;
      case kZoneAmpKeytrack: z.amp_keytrack_db = clamp_float(v, -12, 12); break;
      case kZoneTune: z.pitch_offset = clamp_float(v, -1200, 1200); break;
      case kZoneKeyTracking: z.key_tracking = clamp_float(v / 100, 0, 2); break;
      case kZoneStartOffset: z.start_offset = round_u64(v); break;
      case kZoneOffsetRandom: z.offset_random = round_u64(v); break;
      case kZoneEndOffset: z.end_offset = round_u64(v); break;
      case kZoneSeqLength: z.seq_length = round_u32(v); break;
      case kZoneSeqPosition: z.seq_position = round_u32(v); break;
      case kZoneOffBy: z.off_by = static_cast<uint8_t>(round_clamped(v, 0, 127)); break;
      // A bus that changes the port count is rescanned by the publish itself.
      case kZoneOutput: z.output = static_cast<uint16_t>(round_clamped(v, 0, kMaxOutputBuses - 1)); break;
      case kZoneAmpVeltrack: z.amp_veltrack = clamp_float(v, -100, 100); break;
      case kZoneCount: z.count = round_u32(v); break;
      default: return false;
    }
    return true;
  });
}

void zone_page_update(State& s, const msg::ZoneRangeChanged& m) {
  if (!std::isfinite(m.low) || !std::isfinite(m.high) || m.field > kRangeRandom) return;
  const double a = m.low, b = m.high;
  change_open_zone(s, true, [&](SamplerZone& z) {
    const auto fade = [&](FadeRange& range, uint8_t& width) {
      const auto [r, w] = fade_range_from_values(m.low, m.high);
      range = r;
      width = w;
    };
    switch (m.field) {
      case kRangeVelocity:
        z.vel_low = static_cast<uint8_t>(round_clamped(a, 0, 127));
        z.vel_high = static_cast<uint8_t>(round_clamped(b, z.vel_low, 127));
        break;
      case kRangeKeyFadeIn: fade(z.key_fade_in, z.key_fade_low); break;
      case kRangeKeyFadeOut: fade(z.key_fade_out, z.key_fade_high); break;
      case kRangeVelFadeIn: fade(z.vel_fade_in, z.vel_fade_low); break;
      case kRangeVelFadeOut: fade(z.vel_fade_out, z.vel_fade_high); break;
      case kRangePitchBend:
        // The cell's cents to the zone's semitones.
        z.pitch_bend_down = clamp_float(a, 0, 12000) / 100.0f;
        z.pitch_bend_up = clamp_float(b, 0, 12000) / 100.0f;
        break;
      case kRangeChannel:
        z.channel_low = static_cast<uint8_t>(round_clamped(a, 1, 16));
        z.channel_high = static_cast<uint8_t>(round_clamped(b, z.channel_low, 16));
        break;
      case kRangeBendInput:
        z.pitch_bend_low = static_cast<int16_t>(round_clamped(a, -8192, 8192));
        z.pitch_bend_high = static_cast<int16_t>(round_clamped(b, z.pitch_bend_low, 8192));
        break;
      case kRangeRandom:
        z.random_low = clamp_float(a, 0, 1);
        z.random_high = clamp_float(b, z.random_low, 1);
        break;
      default: return false;
    }
    return true;
  });
}

void zone_page_update(State& s, const msg::ZoneTriggerSelected& m) {
  change_open_zone(s, false, [&](SamplerZone& z) { return z.play_mode = m.code, true; });
}
void zone_page_update(State& s, const msg::ZoneDirectionSelected& m) {
  change_open_zone(s, false, [&](SamplerZone& z) { return z.reverse = m.reverse, true; });
}
void zone_page_update(State& s, const msg::ZoneVelocityCurveSelected& m) {
  change_open_zone(s, false, [&](SamplerZone& z) { return z.velocity_curve = m.code, true; });
}
void zone_page_update(State& s, const msg::ZoneOffModeSelected& m) {
  change_open_zone(s, false, [&](SamplerZone& z) { return z.off_mode = m.code, true; });
}

void zone_page_update(State& s, const msg::ModRouteAdded&) {
  change_open_zone(s, false, [&](SamplerZone& z) {
    for (ModRoute& r : z.mod_routes) {
      if (r.active) continue;
      r = ModRoute{linear_curve(), 0.0f, 1, kSourceCc, 1, true};
      return true;
    }
    return false;
  });
}

void zone_page_update(State& s, const msg::ModRouteRemoved& m) {
  change_route(s, m.slot, [&](ModRoute& r) { r = ModRoute{linear_curve(), 0.0f, 0, 0, 0, false}; });
}

void zone_page_update(State& s, const msg::ModRouteSourceSelected& m) {
  change_route(s, m.slot, [&](ModRoute& r) {
    r.source = m.code;
    r.active = r.target != 0;
  });
}

// The controller knob is the one edit that makes a route a controller route.
void zone_page_update(State& s, const msg::ModRouteCcChanged& m) {
  if (!std::isfinite(m.value)) return;
  change_route(s, m.slot, [&](ModRoute& r) {
    r.source = kSourceCc;
    r.cc = static_cast<uint8_t>(round_clamped(m.value, 0, 127));
    r.active = r.target != 0;
  });
}

// Target, depth and curve edits keep the route's source.
void zone_page_update(State& s, const msg::ModRouteTargetSelected& m) {
  const std::optional<uint8_t> target = choice_code(kRouteTargets, m.index);
  if (!target) return;
  change_route(s, m.slot, [&](ModRoute& r) {
    r.target = *target;
    r.active = true;
  });
}

void zone_page_update(State& s, const msg::ModRouteDepthChanged& m) {
  if (!std::isfinite(m.value)) return;
  change_route(s, m.slot, [&](ModRoute& r) {
    const double v = m.value;
    switch (r.target) {
      case 1:
      case 4:
      case 5: r.depth = static_cast<float>(v / 100.0); break;
      case 2: r.depth = static_cast<float>(v / 200.0); break;
      case 3: r.depth = static_cast<float>(v / 2400.0); break;
      default: r.depth = m.value; break;
    }
    r.active = r.target != 0;
  });
}

void zone_page_update(State& s, const msg::ModRouteCurveSelected& m) {
  if (m.shape >= kCustomCurve) return;
  change_route(s, m.slot, [&](ModRoute& r) {
    r.curve = velocity_curve_table(m.shape);
    r.active = r.target != 0;
  });
}

void zone_page_update(State& s, const msg::CcConditionAdded&) {
  change_open_zone(s, false, [&](SamplerZone& z) {
    std::array<bool, 128> used{};
    for (const CcCondition& c : z.cc_conditions)
      if (c.controller < 128) used[c.controller] = true;
    uint8_t cc = 0;
    while (cc < 128 && used[cc]) ++cc;
    z.cc_conditions.push_back({static_cast<uint8_t>(cc < 128 ? cc : 0), 1, 127});
    return true;
  });
}

void zone_page_update(State& s, const msg::CcConditionRemoved& m) {
  change_open_zone(s, false, [&](SamplerZone& z) {
    if (m.index >= z.cc_conditions.size()) return false;
    z.cc_conditions.erase(z.cc_conditions.begin() + static_cast<std::ptrdiff_t>(m.index));
    return true;
  });
}

void zone_page_update(State& s, const msg::CcConditionCcChanged& m) {
  if (!std::isfinite(m.value)) return;
  change_condition(s, m.index,
                   [&](CcCondition& c) { c.controller = static_cast<uint8_t>(round_clamped(m.value, 0, 127)); });
}

void zone_page_update(State& s, const msg::CcConditionRangeChanged& m) {
  if (!std::isfinite(m.low) || !std::isfinite(m.high)) return;
  change_condition(s, m.index, [&](CcCondition& c) {
    c.low = static_cast<uint8_t>(round_clamped(m.low, 0, 127));
    c.high = static_cast<uint8_t>(round_clamped(std::max<double>(m.high, c.low), 0, 127));
  });
}

void zone_page_update(State& s, const msg::ZoneOpcodesChanged& m) {
  s.opcode_text = m.text;
  change_open_zone(s, false, [&](SamplerZone& z) {
    z.extra_sfz_opcodes = parse_opcode_text(m.text);
    return true;
  });
}

}  // namespace orvane::sampler::editor
