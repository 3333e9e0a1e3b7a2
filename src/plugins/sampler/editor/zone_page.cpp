// The zone page's body: four panels (Range, Playback, Conditions, Advanced)
// that show every setting of the open zone and send its messages.
#include <cmath>

#include "plugins/sampler/editor/choices.h"
#include "plugins/sampler/editor/page_cells.h"
#include "plugins/sampler/editor/pages.h"
#include "ui/interaction.h"

namespace orvane::sampler::editor {

namespace {

using namespace cells;

// The Advanced panel's width: a route's card (source list, CC cell) with the
// panel's padding and room for the scroll bar.
constexpr float kAdvancedWidth = 250;
// The most height the panels take above the sample editor.
constexpr float kPanelsMaxHeight = 370;

M value_msg(uint8_t field, float v) { return msg::ZoneValueChanged{field, v}; }

Element zone_knob(const std::string& label, float value, float min, float max, float step, std::string value_text,
                  uint8_t field) {
  return knob(label, value, min, max, step, std::move(value_text), [field](float v) { return value_msg(field, v); });
}

Element zone_range(const std::string& label, float min, float max, float step, float low, float high,
                   std::string value_text, uint8_t field) {
  return range_cell(label, min, max, step, low, high, std::move(value_text), [field](float a, float b) {
    return M{msg::ZoneRangeChanged{field, a, b}};
  });
}

std::string pair_text(double a, double b) { return whole(a) + " - " + whole(b); }

// Whole semitones without decimals, others to the cent.
std::string semitones(float st) {
  return std::round(st * 100.0f) == std::round(st) * 100.0f ? whole(st) : fmt("%.2f", st);
}

// A fade range: its pair, or "off" at the zone's own edge.
Element fade_cell(const std::string& label, const FadeRange& fade, uint64_t edge, uint8_t field) {
  const float at = static_cast<float>(std::min<uint64_t>(edge, 127));
  if (fade) return zone_range(label, 0, 127, 1, fade->first, fade->second, pair_text(fade->first, fade->second), field);
  return zone_range(label, 0, 127, 1, at, at, "off", field);
}

template <std::size_t N>
Element zone_choice(const std::string& label, const std::array<Choice, N>& list, uint8_t code,
                    std::function<M(uint8_t)> send) {
  // A code past the list shows the last option.
  const std::size_t selected = choice_position(list, code).value_or(N - 1);
  return choice_cell(label, choice_labels(list), selected,
                     [list, send](std::size_t i) { return send(choice_code(list, i).value_or(list.back().code)); });
}

Element range_panel(const SamplerZone& z) {
  // The bend ranges are semitones; the knob works in cents (a fine drag),
  // the text shows semitones as the instrument page's Bend does.
  const float up_c = z.pitch_bend_up * 100.0f, down_c = z.pitch_bend_down * 100.0f;
  const float bend_lo = std::min(up_c, down_c), bend_hi = std::max(up_c, down_c);
  std::vector<Element> col;
  {
    std::vector<Element> r;
    r.push_back(
        zone_range("Velocity", 0, 127, 1, z.vel_low, z.vel_high, pair_text(z.vel_low, z.vel_high), kRangeVelocity));
    r.push_back(zone_knob("Root", z.root_key, 0, 127, 1, whole(z.root_key), kZoneRootKey));
    r.push_back(zone_knob("Key Trk", z.key_tracking * 100.0f, 0, 200, 1, fmt("%.0f%%", z.key_tracking * 100.0),
                          kZoneKeyTracking));
    r.push_back(zone_range("Bend", 0, 12000, 1, bend_lo, bend_hi,
                           semitones(z.pitch_bend_down) + " - " + semitones(z.pitch_bend_up) + " st", kRangePitchBend));
    col.push_back(row(std::move(r)));
  }
  {
    std::vector<Element> r;
    r.push_back(fade_cell("Key In", z.key_fade_in, z.start_note, kRangeKeyFadeIn));
    r.push_back(fade_cell("Key Out", z.key_fade_out, z.end_note, kRangeKeyFadeOut));
    r.push_back(fade_cell("Vel In", z.vel_fade_in, z.vel_low, kRangeVelFadeIn));
    r.push_back(fade_cell("Vel Out", z.vel_fade_out, z.vel_high, kRangeVelFadeOut));
    col.push_back(row(std::move(r)));
  }
  col.push_back(zone_choice("Vel Curve", kVelocityCurves, z.velocity_curve,
                            [](uint8_t c) { return M{msg::ZoneVelocityCurveSelected{c}}; }));
  return titled_panel("Range", column(std::move(col), 8));
}

Element playback_panel(const SamplerZone& z, uint64_t frames) {
  const uint64_t largest =
      std::max({frames, z.loop_end, z.loop_crossfade, z.start_offset, z.offset_random, z.end_offset, uint64_t{1}});
  const auto m = static_cast<float>(largest);
  std::vector<Element> col;
  {
    std::vector<Element> r;
    r.push_back(zone_knob("Gain", z.gain_db, -96, 24, 0.1f, fmt("%.1f dB", z.gain_db), kZoneGainDb));
    r.push_back(zone_knob("Pan", z.pan * 100.0f, -100, 100, 1, whole(z.pan * 100.0), kZonePan));
    r.push_back(zone_knob("Width", z.width * 100.0f, 0, 200, 1, whole(z.width * 100.0) + "%", kZoneWidth));
    r.push_back(zone_knob("Position", z.position * 100.0f, -100, 100, 1, whole(z.position * 100.0), kZonePosition));
    col.push_back(row(std::move(r)));
  }
  {
    std::vector<Element> r;
    r.push_back(
        zone_knob("Amp Key", z.amp_keytrack_db, -12, 12, 0.1f, fmt("%.1f dB", z.amp_keytrack_db), kZoneAmpKeytrack));
    r.push_back(zone_knob("Vel Track", z.amp_veltrack, -100, 100, 1, whole(z.amp_veltrack) + "%", kZoneAmpVeltrack));
    r.push_back(zone_knob("Tune", z.pitch_offset, -1200, 1200, 1, whole(z.pitch_offset) + " c", kZoneTune));
    r.push_back(zone_knob("Offset", static_cast<float>(z.start_offset), 0, m, 1, std::to_string(z.start_offset),
                          kZoneStartOffset));
    col.push_back(row(std::move(r)));
  }
  {
    std::vector<Element> r;
    r.push_back(zone_knob("Offset R", static_cast<float>(z.offset_random), 0, m, 1, std::to_string(z.offset_random),
                          kZoneOffsetRandom));
    r.push_back(zone_knob("End", static_cast<float>(z.end_offset), 0, m, 1,
                          z.end_offset == 0 ? "full" : std::to_string(z.end_offset), kZoneEndOffset));
    std::vector<Element> choices;
    choices.push_back(
        zone_choice("Trigger", kPlayModes, z.play_mode, [](uint8_t c) { return M{msg::ZoneTriggerSelected{c}}; }));
    choices.push_back(zone_choice("Direction", kDirections, z.reverse ? 1 : 0,
                                  [](uint8_t c) { return M{msg::ZoneDirectionSelected{c == 1}}; }));
    r.push_back(row(std::move(choices)));
    col.push_back(row(std::move(r)));
  }
  return titled_panel("Playback", column(std::move(col), 8));
}

Element conditions_panel(const SamplerZone& z, const BusNames& buses) {
  std::vector<Element> col;
  {
    std::vector<Element> r;
    r.push_back(zone_range("Channel", 1, 16, 1, z.channel_low, z.channel_high, pair_text(z.channel_low, z.channel_high),
                           kRangeChannel));
    r.push_back(zone_range("Bend In", -8192, 8192, 1, z.pitch_bend_low, z.pitch_bend_high,
                           pair_text(z.pitch_bend_low, z.pitch_bend_high), kRangeBendInput));
    r.push_back(zone_range("Random", 0, 1, 0.01f, z.random_low, z.random_high,
                           fmt("%.2f", z.random_low) + " - " + fmt("%.2f", z.random_high), kRangeRandom));
    r.push_back(zone_knob("Seq Len", static_cast<float>(z.seq_length), 0, 128, 1, std::to_string(z.seq_length),
                          kZoneSeqLength));
    col.push_back(row(std::move(r)));
  }
  {
    std::vector<Element> r;
    r.push_back(zone_knob("Seq Pos", static_cast<float>(z.seq_position), 0, 128, 1, std::to_string(z.seq_position),
                          kZoneSeqPosition));
    r.push_back(zone_knob("Off By", z.off_by, 0, 127, 1, std::to_string(z.off_by), kZoneOffBy));
    r.push_back(zone_knob("Count", static_cast<float>(z.count), 0, 128, 1, std::to_string(z.count), kZoneCount));
    r.push_back(
        zone_choice("Off Mode", kOffModes, z.off_mode, [](uint8_t c) { return M{msg::ZoneOffModeSelected{c}}; }));
    col.push_back(row(std::move(r)));
  }
  {
    std::vector<Element> r;
    r.push_back(
        output_cell(buses, z.output, [](uint64_t bus) { return value_msg(kZoneOutput, static_cast<float>(bus)); }));
    col.push_back(row(std::move(r)));
  }
  return titled_panel("Conditions", column(std::move(col), 8));
}

Element block_header(const std::string& title, M on_add) {
  std::vector<Element> r;
  r.push_back(text(title, 10, kTitleColor));
  r.push_back(small_button("Add", std::move(on_add), 8));
  return row(std::move(r));
}

Element wrap(std::vector<Element> children) {
  return ui::element(ui::WrapRow<M>(std::move(children)).spacing(6).line_spacing(6).width(ui::Length::fill()));
}

Element conditions_block(const SamplerZone& z) {
  std::vector<Element> col;
  col.push_back(block_header("CC Conditions", msg::CcConditionAdded{}));
  if (z.cc_conditions.empty()) {
    col.push_back(text("No CC conditions", 10, kEmptyColor));
  } else {
    std::vector<Element> items;
    for (uint64_t i = 0; i < z.cc_conditions.size(); ++i) {
      const CcCondition& c = z.cc_conditions[i];
      const uint8_t lo = std::min<uint8_t>(c.low, 127);
      const uint8_t hi = std::max<uint8_t>(lo, std::min<uint8_t>(c.high, 127));
      std::vector<Element> r;
      r.push_back(knob("CC", c.controller, 0, 127, 1, std::to_string(c.controller), [i](float v) {
        return M{msg::CcConditionCcChanged{v, i}};
      }));
      r.push_back(range_cell("Lo - Hi", 0, 127, 1, lo, hi, pair_text(c.low, c.high), [i](float a, float b) {
        return M{msg::CcConditionRangeChanged{a, b, i}};
      }));
      r.push_back(small_button("Del", msg::CcConditionRemoved{i}, 6));
      items.push_back(panel_container(row(std::move(r), 6)));
    }
    col.push_back(wrap(std::move(items)));
  }
  return column(std::move(col), 4);
}

Element depth_cell(const ModRoute& r, uint64_t s) {
  float shown = r.depth * 100.0f, lo = -100, hi = 100;
  std::string text_value;
  switch (r.target) {
    // A pitch route of depth 1 moves two semitones.
    case 2: shown = r.depth * 200.0f, lo = -1200, hi = 1200, text_value = whole(shown) + " c"; break;
    // A cutoff route of depth 1 moves two octaves.
    case 3: shown = r.depth * 2400.0f, lo = -2400, hi = 2400, text_value = whole(shown) + " c"; break;
    case 7: shown = r.depth, lo = -48000, hi = 48000, text_value = whole(shown) + " fr"; break;
    default: text_value = fmt("%.1f", shown); break;
  }
  return knob("Depth", shown, lo, hi, 1, text_value, [s](float v) { return M{msg::ModRouteDepthChanged{v, s}}; });
}

Element routes_block(const SamplerZone& z) {
  std::vector<Element> col;
  col.push_back(block_header("Mod Matrix", msg::ModRouteAdded{}));
  std::vector<Element> items;
  std::vector<std::string> sources;
  for (uint8_t code : kOfferedSources) sources.emplace_back(mod_source_label(code));
  for (uint64_t s = 0; s < kRouteSlots; ++s) {
    const ModRoute& r = z.mod_routes[s];
    const std::optional<std::size_t> target = choice_position(kRouteTargets, r.target);
    if (!r.active || !target) continue;
    // Source and controller, then target and curve, then depth: the card
    // fits the Advanced panel's width.
    std::vector<Element> first, second, third;
    first.push_back(label_pick(sources, std::string(mod_source_label(r.source)), 110, [s](std::string label) {
      for (uint8_t code : kOfferedSources)
        if (mod_source_label(code) == label) return M{msg::ModRouteSourceSelected{code, s}};
      return M{msg::Noop{}};
    }));
    if (r.source == kSourceCc) {
      first.push_back(knob("CC", r.cc, 0, 127, 1, std::to_string(r.cc), [s](float v) {
        return M{msg::ModRouteCcChanged{v, s}};
      }));
    } else {
      first.push_back(ui::element(ui::Container<M>(text("", 10)).width(ui::Length::fixed(50))));
    }
    second.push_back(choice_cell("Target", choice_labels(kRouteTargets), *target, [s](std::size_t i) {
      return M{msg::ModRouteTargetSelected{static_cast<uint8_t>(i), s}};
    }));
    second.push_back(choice_cell("Curve", choice_labels(kCurveShapes), curve_shape_of(r.curve), [s](std::size_t i) {
      return M{msg::ModRouteCurveSelected{static_cast<uint8_t>(i), s}};
    }));
    third.push_back(depth_cell(r, s));
    third.push_back(small_button("Del", msg::ModRouteRemoved{s}, 6));
    std::vector<Element> card;
    card.push_back(row(std::move(first), 6));
    card.push_back(row(std::move(second), 6));
    card.push_back(row(std::move(third), 6));
    items.push_back(panel_container(column(std::move(card), 4)));
  }
  if (items.empty()) {
    col.push_back(text("No mod routes", 10, kEmptyColor));
  } else {
    col.push_back(wrap(std::move(items)));
  }
  return column(std::move(col), 4);
}

Element advanced_panel(const State& state, const SamplerZone& z) {
  std::vector<Element> col;
  col.push_back(conditions_block(z));
  col.push_back(routes_block(z));
  col.push_back(text("SFZ", 10, kTitleColor));
  col.push_back(ui::element(ui::TextInput<M>("opcode=value ...", state.opcode_text)
                                .on_input([](std::string t) { return M{msg::ZoneOpcodesChanged{std::move(t)}}; })
                                .size(10)
                                .width(ui::Length::fill())));
  auto content = ui::Column<M>(std::move(col)).spacing(6).width(ui::Length::fill());
  std::vector<Element> panel;
  panel.push_back(section_header("Advanced"));
  panel.push_back(ui::element(ui::Scrollable<M>(ui::element(std::move(content))).width(ui::Length::fill())));
  return ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(panel)).spacing(6).width(ui::Length::fill())))
                         .padding(ui::Padding::all(8))
                         .width(ui::Length::fixed(kAdvancedWidth))
                         .style(widgets::panel_style()));
}

}  // namespace

Element zone_editor_page(const State& state, const SamplerZone& zone, uint64_t frames) {
  const std::shared_ptr<const BusNames> buses = state.shared->bus_names();
  std::vector<Element> panels;
  panels.push_back(range_panel(zone));
  panels.push_back(playback_panel(zone, frames));
  panels.push_back(conditions_panel(zone, *buses));
  panels.push_back(advanced_panel(state, zone));
  // The four panels side by side are wider than the window's centre while
  // the zone list and the browser are shown: they wrap into rows, and past
  // kPanelsMaxHeight they scroll, so the sample editor below keeps the rest.
  Element flow = ui::element(ui::WrapRow<M>(std::move(panels)).spacing(12).line_spacing(12).width(ui::Length::fill()));
  Element page = panel_container(std::move(flow));
  return ui::element(ui::Container<M>(ui::element(ui::Scrollable<M>(std::move(page)).width(ui::Length::fill())))
                         .width(ui::Length::fill())
                         .max_height(kPanelsMaxHeight));
}

}  // namespace orvane::sampler::editor
