// The group page's body: the group's voice settings and key switches on the
// left, its envelopes, LFOs and filter on the right, and its key-switch label
// and raw opcodes below.
#include "plugins/sampler/editor/choices.h"
#include "plugins/sampler/editor/group_page.h"
#include "plugins/sampler/editor/page_cells.h"
#include "plugins/sampler/editor/pages.h"
#include "ui/map.h"
#include "widgets/adsr.h"

namespace orvane::sampler::editor {

namespace {

using namespace cells;

Element group_knob(const std::string& label, float value, float min, float max, float step, std::string value_text,
                   uint8_t field) {
  return knob(label, value, min, max, step, std::move(value_text), [field](float v) {
    return M{msg::GroupValueChanged{field, v}};
  });
}
Element env_knob(const std::string& label, float value, float min, float max, float step, std::string value_text,
                 uint8_t field) {
  return knob(label, value, min, max, step, std::move(value_text), [field](float v) {
    return M{msg::GroupEnvChanged{field, v}};
  });
}

// -1 on the knob means off. `wide`: a cell wide enough for a long label.
Element keyswitch_knob(const std::string& label, const std::optional<uint8_t>& note, uint8_t field, bool wide = false) {
  if (!wide)
    return group_knob(label, note ? static_cast<float>(*note) : -1.0f, -1, 127, 1, note ? std::to_string(*note) : "off",
                      field);
  auto k = widgets::Knob<M>(note ? static_cast<float>(*note) : -1.0f, -1, 127, 0, [field](float v) {
             return M{msg::GroupValueChanged{field, v}};
           }).step(1.0f);
  std::vector<Element> col;
  col.push_back(ui::element(ui::Text<M>(label).size(11).line_height(1.3f)));
  col.push_back(ui::element(std::move(k)));
  col.push_back(ui::element(ui::Text<M>(note ? std::to_string(*note) : "off").size(10).line_height(1.3f)));
  return ui::element(
      ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(2).align_items(ui::Alignment::Center)))
          .width(ui::Length::shrink())
          .padding(ui::Padding::all(2)));
}

Element keyswitch_range(const SamplerGroup& g) {
  float low = 0, high = 0;
  std::string value = "off";
  if (g.sw_lolast || g.sw_hilast) {
    const uint8_t lo = g.sw_lolast ? *g.sw_lolast : *g.sw_hilast;
    const uint8_t hi = g.sw_hilast ? *g.sw_hilast : *g.sw_lolast;
    low = std::min<float>(lo, 127);
    high = std::min<float>(hi, 127);
    value = whole(lo) + " - " + whole(hi);
  }
  return range_cell("Lo - Hi", 0, 127, 1, low, high, value, [](float a, float b) {
    return M{msg::GroupKeyswitchRange{a, b}};
  });
}

Element left_panel(const SamplerGroup& g, const BusNames& buses) {
  std::vector<Element> col;
  {
    std::vector<Element> r;
    r.push_back(
        group_knob("Poly", static_cast<float>(g.poly_limit), 0, 128, 1, std::to_string(g.poly_limit), kGroupPoly));
    r.push_back(group_knob("Excl", g.exclusive_group, 0, 255, 1, std::to_string(g.exclusive_group), kGroupExclusive));
    r.push_back(group_knob("Gain", g.gain_db, -96, 24, 0.1f, fmt("%.1f dB", g.gain_db), kGroupGain));
    r.push_back(group_knob("Pan", g.pan * 100.0f, -100, 100, 1, whole(g.pan * 100.0), kGroupPan));
    col.push_back(knob_row(std::move(r)));
  }
  col.push_back(text("Keyswitches", 10, kTitleColor));
  {
    std::vector<Element> r;
    r.push_back(keyswitch_knob("Last", g.sw_last, kGroupSwLast));
    r.push_back(keyswitch_knob("Down", g.sw_down, kGroupSwDown));
    r.push_back(keyswitch_knob("Up", g.sw_up, kGroupSwUp));
    col.push_back(knob_row(std::move(r)));
  }
  {
    std::vector<Element> r;
    r.push_back(keyswitch_knob("Previous", g.sw_previous, kGroupSwPrevious, true));
    r.push_back(keyswitch_range(g));
    r.push_back(keyswitch_knob("Default", g.sw_default, kGroupSwDefault));
    col.push_back(knob_row(std::move(r)));
  }
  {
    std::vector<Element> r;
    r.push_back(output_cell(buses, g.output, [](uint64_t bus) {
      return M{msg::GroupValueChanged{kGroupOutput, static_cast<float>(bus)}};
    }));
    col.push_back(row(std::move(r)));
  }
  return panel_container(column(std::move(col), 4));
}

Element envelope_editor(const std::optional<AdsrParams>& eg, bool filter) {
  const AdsrParams shown = shown_envelope(eg);
  auto editor = widgets::adsr_editor_with_new_id({shown.attack, shown.decay, shown.sustain, shown.release},
                                                 {{{0.0f, 10.0f}, {0.0f, 10.0f}, {0.0f, 1.0f}, {0.0f, 10.0f}}},
                                                 {0.001f, 0.001f, 0.01f, 0.001f}, {false, false, false, false});
  return ui::map<M>(std::move(editor), [filter](widgets::AdsrMessage a) -> M {
    if (a.kind != widgets::AdsrMessage::Kind::StageChanged) return msg::Noop{};
    const auto stage = static_cast<uint8_t>(std::min<std::size_t>(a.stage, 3));
    return msg::GroupEnvChanged{static_cast<uint8_t>(filter ? 4 + stage : stage), a.value};
  });
}

Element centred(Element e) {
  return ui::element(ui::Container<M>(std::move(e)).height(ui::Length::fill()).align_y(ui::Alignment::Center));
}

Element right_panel(const State& state, const SamplerGroup& g) {
  std::vector<Element> col;
  const bool filter_env = state.group_env_tab != 0;
  col.push_back(ui::element(
      widgets::SegmentedSelector<M>({"Amp", "Filter"}, filter_env ? 1 : 0,
                                    [](std::size_t i) { return M{msg::GroupEnvTabSelected{static_cast<uint32_t>(i)}}; })
          .label_position(widgets::LabelPosition::Above)
          .metrics(12, 16, 8, 72)));
  col.push_back(envelope_editor(filter_env ? g.eg2_params : g.eg1_params, filter_env));
  col.push_back(text("LFO", 10, kTitleColor));
  {
    const uint32_t n = std::min<uint32_t>(state.group_lfo_tab, 3) + 1;
    const std::optional<LfoParams>& lfo = g.lfo_params[n - 1];
    std::vector<std::string> tabs(kLfoTabs.begin(), kLfoTabs.end());
    std::vector<Element> r;
    r.push_back(centred(label_pick(tabs, tabs[n - 1], 0, [](std::string label) {
      for (uint32_t k = 0; k < kLfoTabs.size(); ++k)
        if (kLfoTabs[k] == label) return M{msg::GroupLfoTabSelected{k}};
      return M{msg::GroupLfoTabSelected{0}};
    })));
    const uint8_t shape = lfo ? lfo->shape : 0;
    std::string shape_label(choice_label(kLfoShapes, shape));
    r.push_back(centred(label_pick(choice_labels(kLfoShapes), shape_label, 0, [n](std::string label) {
      for (const Choice& c : kLfoShapes)
        if (c.label == label) return M{msg::GroupLfoShapeSelected{c.code, static_cast<uint8_t>(n)}};
      return M{msg::Noop{}};
    })));
    const auto rate_field = static_cast<uint8_t>(kEnvLfoRate + 2 * (n - 1));
    r.push_back(
        env_knob("Rate", lfo ? lfo->rate : 0.0f, 0, 20, 0.1f, fmt("%.1f Hz", lfo ? lfo->rate : 0.0), rate_field));
    r.push_back(env_knob("Amt", lfo ? lfo->amount : 0.0f, 0, 100, 1, whole(lfo ? lfo->amount : 0.0),
                         static_cast<uint8_t>(rate_field + 1)));
    col.push_back(knob_row(std::move(r)));
  }
  {
    const std::optional<FilterParams>& f = g.filter_params;
    std::vector<std::string> types;
    for (uint8_t code : kGroupFilterTypes) types.push_back(filter_type_text(code));
    // The type and subtype lists over the four knobs: in one row they would
    // make the panel too wide to sit beside the left one in the window's
    // centre while the zone list and the browser are shown.
    std::vector<Element> picks;
    picks.push_back(label_pick(types, filter_type_text(f ? f->filter_type : 1), 0, [](std::string label) {
      for (uint8_t code : kGroupFilterTypes)
        if (filter_type_text(code) == label) return M{msg::GroupFilterTypeSelected{code}};
      return M{msg::Noop{}};
    }));
    picks.push_back(label_pick(choice_labels(kFilterSubtypes),
                               std::string(choice_label(kFilterSubtypes, f ? f->subtype : 0)), 0,
                               [](std::string label) {
                                 for (const Choice& c : kFilterSubtypes)
                                   if (c.label == label) return M{msg::GroupFilterSubtypeSelected{c.code}};
                                 return M{msg::Noop{}};
                               }));
    col.push_back(knob_row(std::move(picks)));
    std::vector<Element> r;
    const float cutoff = f ? f->cutoff : 20000.0f, res = f ? f->resonance : 0.7f;
    const float key = f ? f->key_tracking * 100.0f : 0.0f, vel = f ? f->vel_tracking : 0.0f;
    r.push_back(env_knob("Cut", cutoff, 20, 20000, 1, whole(cutoff) + " Hz", kEnvCutoff));
    r.push_back(env_knob("Res", res, 0, 1, 0.01f, fmt("%.2f", res), kEnvResonance));
    r.push_back(env_knob("Key", key, 0, 100, 1, whole(key) + "%", kEnvKeyTracking));
    r.push_back(env_knob("Vel", vel, -9600, 9600, 1, whole(vel) + " c", kEnvVelTracking));
    col.push_back(knob_row(std::move(r)));
  }
  return panel_container(column(std::move(col), 4));
}

}  // namespace

Element group_editor_view(const State& state, const SamplerGroup& group) {
  const std::shared_ptr<const BusNames> buses = state.shared->bus_names();
  std::vector<Element> panels;
  panels.push_back(left_panel(group, *buses));
  panels.push_back(right_panel(state, group));
  std::vector<Element> col;
  col.push_back(ui::element(ui::Row<M>(std::move(panels)).spacing(6).align_items(ui::Alignment::Start)));
  col.push_back(
      ui::element(ui::TextInput<M>("sw_label ...", group.sw_label.value_or(""))
                      .on_input([](std::string t) { return M{msg::GroupKeyswitchLabelChanged{std::move(t)}}; })
                      .size(10)
                      .width(ui::Length::fill())));
  col.push_back(ui::element(ui::TextInput<M>("opcode=value ...", state.opcode_text)
                                .on_input([](std::string t) { return M{msg::GroupOpcodesChanged{std::move(t)}}; })
                                .size(10)
                                .width(ui::Length::fill())));
  return ui::element(ui::Column<M>(std::move(col)).spacing(6).width(ui::Length::fill()));
}

}  // namespace orvane::sampler::editor
