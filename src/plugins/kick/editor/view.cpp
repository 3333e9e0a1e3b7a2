// The kick editor's element tree: rebuilt after every update from the editor's
// state, the parameter values and a copy of the active instrument.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/framework/param_text.h"
#include "common/framework/value_text.h"
#include "editor/tab_button.h"
#include "plugins/kick/editor/editor.h"
#include "plugins/kick/editor/envelope_view.h"
#include "plugins/kick/params.h"
#include "ui/map.h"
#include "ui/pick_list.h"
#include "ui/text_input.h"
#include "widgets/fader.h"
#include "widgets/knob.h"
#include "widgets/meters.h"
#include "widgets/common.h"

namespace orvane::kick {

namespace {

// The view's widgets hold erased messages, made here from the editor's own
// alternatives (the message type itself is compiled beside the update).
using M = ui::AnyMessage;
using E = ui::AnyElement;

template <typename T>
M send(T part) {
  return erase_kick_message(KickMessage(std::in_place_type<T>, std::move(part)));
}

// One entry of a pick list: its value and the text shown.
struct Choice {
  uint8_t index = 0;
  std::string name;
  bool operator==(const Choice& o) const { return index == o.index && name == o.name; }
};

constexpr std::array<const char*, 5> kWaveforms{"Sine", "Square", "Triangle", "Saw", "Sample"};
constexpr std::array<const char*, 9> kDistortions{"Hard Clip", "Soft Clip", "Arctan",    "Expo",     "Poly",
                                                  "Log",       "Foldback",  "Half Rect", "Full Rect"};
constexpr std::array<const char*, 4> kFilterTypes{"Off", "LP 24", "BP 24", "HP 24"};
constexpr std::array<const char*, 3> kNoiseTypes{"White", "Pink", "Brown"};
constexpr uint8_t kAddEntry = 255;

// A stored value as a small index: negative and NaN give 0, fractions are cut.
uint8_t small_index(double v) {
  if (!(v > 0.0)) return 0;
  return static_cast<uint8_t>(std::min(v, 255.0));
}

E text(std::string s, float size) { return ui::element(ui::Text<M>(std::move(s)).size(size).line_height(1.3f)); }

E centred_column(std::vector<E> children, float spacing, float width) {
  return ui::element(
      ui::Container<M>(
          ui::element(ui::Column<M>(std::move(children)).spacing(spacing).align_items(ui::Alignment::Center)))
          .width(ui::Length::fixed(width))
          .align_x(ui::Alignment::Center));
}

E choice_list(std::vector<Choice> options, std::optional<Choice> selected, std::function<M(Choice)> on_select,
              const char* placeholder, float width) {
  return ui::element(ui::PickList<M, Choice>(std::move(options), std::move(selected), std::move(on_select),
                                             [](const Choice& c) { return c.name; })
                         .placeholder(placeholder)
                         .width(ui::Length::fixed(width))
                         .text_size(13)
                         .line_height(1.3f)
                         .padding(ui::Padding{5, 8, 5, 8}));
}

template <size_t N>
std::vector<Choice> choices(const std::array<const char*, N>& names) {
  std::vector<Choice> out;
  for (size_t i = 0; i < N; ++i) out.push_back({static_cast<uint8_t>(i), names[i]});
  return out;
}

// A labelled pick list of a parameter's named values.
template <size_t N>
E labelled_list(const char* label, const std::array<const char*, N>& names, uint8_t selected,
                std::function<M(Choice)> on_select) {
  std::vector<E> col;
  col.push_back(text(label, 11));
  col.push_back(choice_list(choices(names), Choice{selected, names[selected]}, std::move(on_select), label, 84));
  return centred_column(std::move(col), 2, 90);
}

E tab_button(const char* label, bool selected, M message) {
  return ui::element(
      ui::ButtonWidget<M>(
          ui::element(ui::Container<M>(text(label, 11)).width(ui::Length::fill()).height(ui::Length::fill()).center()))
          .width(ui::Length::fixed(48))
          .height(ui::Length::fixed(22))
          .padding(ui::Padding::all(0))
          .style(editor::tab_button_style(selected))
          .on_press(std::move(message)));
}

E param_checkbox(const char* label, uint32_t id, bool checked) {
  std::vector<E> col;
  col.push_back(text(label, 9));
  col.push_back(ui::element(ui::checkbox<M>("", checked, [id](bool on) { return send(msg::ParamToggled{id, on}); })));
  return centred_column(std::move(col), 1, 50);
}

E preview_column(const char* label, uint64_t layer, const std::array<bool, 3>& flags) {
  std::vector<E> col;
  col.push_back(text(label, 9));
  for (uint64_t s = 0; s < 3; ++s) {
    col.push_back(ui::element(ui::checkbox<M>("", flags[s], [layer, s](bool on) {
      return send(msg::PreviewSourceToggled{layer, s, on});
    })));
  }
  return centred_column(std::move(col), 1, 34);
}

bool is_freq_row(uint32_t row) { return row == 35 || row == 45 || row == 67 || row == 77 || row == 99 || row == 109; }

// The knob's travel over a template row.
editor::KnobRange row_range(const ParamSpec& spec, float step) {
  return editor::KnobRange{static_cast<float>(spec.min), static_cast<float>(spec.max),
                           static_cast<float>(spec.default_value), step};
}

// A knob cell bound to one parameter; the envelope form's label is a button
// that picks the envelope shown on the canvas.
struct KnobSpec {
  uint32_t id;
  float step;
  std::optional<M> label_message = std::nullopt;  // the envelope form
  bool selected = false;
};

E param_knob(const ParamStore& store, const KnobSpec& k) {
  const ParamSpec& spec = kick_param_template()[k.id % kRowsPerInstrument];
  const double value = store.get(k.id);
  const auto id = static_cast<uint16_t>(k.id);
  std::string shown = param_display_text(spec, value);
  const std::string label(spec.editor_label());
  if (!k.label_message) {
    return editor::erased_knob_cell(
        label, std::move(shown), static_cast<float>(value), row_range(spec, k.step),
        [id](float v) {
          return send(editor::ParamChanged{id, v});
        },
        send(editor::ParamReleased{id}), false, editor::kKnobCellWidth, true);
  }
  editor::KnobRange range = row_range(spec, k.step);
  float position = static_cast<float>(value);
  std::function<M(float)> on_change = [id](float v) { return send(editor::ParamChanged{id, v}); };
  if (is_freq_row(k.id % kRowsPerInstrument)) {
    // Frequencies travel logarithmically: equal turns, equal ratios.
    const double lo = std::max(spec.min, 0.1);
    const double hi = std::max(spec.max, lo);
    const auto pos = [lo, hi](double v) {
      return lo >= hi ? 0.0f : static_cast<float>(std::log(std::clamp(v, lo, hi) / lo) / std::log(hi / lo));
    };
    range = editor::KnobRange{0.0f, 1.0f, pos(spec.default_value), 0.001f};
    position = pos(value);
    on_change = [id, lo, hi](float p) {
      const double v = lo >= hi ? lo : lo * std::pow(hi / lo, std::clamp(static_cast<double>(p), 0.0, 1.0));
      return send(editor::ParamChanged{id, static_cast<float>(v)});
    };
  }
  std::vector<E> col;
  col.push_back(ui::element(ui::ButtonWidget<M>(text(label, 11))
                                .padding(ui::Padding{1, 6, 1, 6})
                                .style(editor::tab_button_style(k.selected))
                                .on_press(*k.label_message)));
  col.push_back(ui::element(widgets::Knob<M>(widgets::clamp_value(position, range.min, range.max), range.min, range.max,
                                             range.default_value, std::move(on_change))
                                .step(range.step)
                                .on_release(send(editor::ParamReleased{id}))
                                .look(editor::cell_knob_look())
                                .size(41, 41)));
  col.push_back(ui::element(ui::Text<M>(std::move(shown))
                                .size(10)
                                .line_height(1.3f)
                                .width(ui::Length::fill())
                                .align_x(ui::TextAlign::Center)));
  return ui::element(
      ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(2).align_items(ui::Alignment::Center)))
          .width(ui::Length::fixed(editor::kKnobCellWidth))
          .align_x(ui::Alignment::Center)
          .padding(ui::Padding::all(2)));
}

}  // namespace

ui::AnyElement KickEditor::view() const {
  const ParamStore& store = shared->params;

  // What the rebuild reads of the kit, each under the bank lock.
  size_t count = 0;
  std::vector<std::string> names;
  {
    std::lock_guard lock(shared->bank_lock);
    count = shared->bank.instruments.size();
    for (const KickInstrument& i : shared->bank.instruments) names.push_back(i.name);
  }
  const size_t raw_active = kick_active_index(store);
  const size_t a = count == 0 ? 0 : std::min(raw_active, count - 1);
  const auto base = static_cast<uint32_t>(a * kRowsPerInstrument);
  const auto id_of = [&](uint32_t row) { return base + row; };
  const auto value = [&](uint32_t row) { return store.get(base + row); };

  std::vector<E> root;

  // 1. Presets.
  root.push_back(editor::erased_preset_row(presets, false, &send<editor::Preset>));

  // 2. Instrument buttons, MIDI knobs, note-off and the preview toggles.
  {
    std::vector<E> row;
    const auto button = [](const char* label, M m) {
      return ui::element(
          ui::ButtonWidget<M>(text(label, 13)).padding(ui::Padding{4, 10, 4, 10}).on_press(std::move(m)));
    };
    row.push_back(button("Copy", send(msg::CopyInstrument{})));
    row.push_back(button("Paste", send(msg::PasteInstrument{})));
    row.push_back(button("Dup", send(msg::DuplicateInstrument{})));
    row.push_back(button("Clear", send(msg::ClearInstrument{})));
    row.push_back(param_knob(store, {id_of(kRowMidiChannel), 1}));
    row.push_back(param_knob(store, {id_of(kRowKeyMin), 1}));
    row.push_back(param_knob(store, {id_of(kRowKeyMax), 1}));
    row.push_back(param_knob(store, {id_of(7), 1}));
    row.push_back(param_checkbox("NoteOff", id_of(6), value(6) > 0.5));
    row.push_back(preview_column("L1", 0, preview_sources[0]));
    row.push_back(preview_column("L2", 1, preview_sources[1]));
    row.push_back(preview_column("L3", 2, preview_sources[2]));
    root.push_back(ui::element(ui::Row<M>(std::move(row)).spacing(4).align_items(ui::Alignment::Center)));
  }

  // 3. The envelope canvas beside the output meter and fader.
  {
    std::vector<E> row;
    if (envelope_selected && count > 0) {
      KickEnvelopeCanvas canvas;
      const uint8_t target = envelope_target >= 4 ? 0 : envelope_target;
      {
        // Only the shown envelope's points are copied; an oscillator
        // envelope the kit lacks shows as the one an edit would create.
        std::lock_guard lock(shared->bank_lock);
        if (a < shared->bank.instruments.size())
          canvas.curve_points = kick_envelope_points(shared->bank.instruments[a], target, edit_layer, edit_second_osc);
      }
      canvas.preview_samples = previews_.preview();
      canvas.axis_kind = target == 1 ? 1 : target == 3 ? 0 : 2;
      const LayerRows rows = kick_layer_rows(std::min<uint8_t>(edit_layer, 2));
      canvas.top_freq_hz = static_cast<float>(value((edit_second_osc ? rows.osc1 : rows.osc0) + 1));
      canvas.instrument_length_ms = static_cast<float>(value(kRowLength));
      ui::Element<EnvelopeEdit> drawn = ui::element(
          ui::Canvas<EnvelopeEdit, KickEnvelopeCanvas>(std::move(canvas), ui::Length::fill(), ui::Length::fill()));
      row.push_back(ui::map<M>(std::move(drawn), [](EnvelopeEdit e) { return send(msg::EnvelopeEdited{e}); }));
    } else {
      row.push_back(ui::element(ui::Column<M>(std::vector<E>{}).width(ui::Length::fill()).height(ui::Length::fill())));
    }
    const float level = std::clamp(shared->output_level_db.load(std::memory_order_relaxed), -90.0f, 20.0f);
    std::vector<E> meter;
    const float levels[2] = {level, level};
    meter.push_back(ui::element(widgets::LevelMeter<M>(2, widgets::meter_levels(levels, 2))));
    meter.push_back(text(widgets::meter_readout(level), 10));
    std::vector<E> strip;
    strip.push_back(ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(meter))
                                                                 .spacing(4)
                                                                 .height(ui::Length::fill())
                                                                 .align_items(ui::Alignment::Center)))
                                    .width(ui::Length::fixed(48))
                                    .height(ui::Length::fill())));
    strip.push_back(editor::erased_param_fader(store, static_cast<uint16_t>(id_of(4)), static_cast<float>(value(4)),
                                               &send<editor::ParamChanged>, &send<editor::ParamReleased>));
    row.push_back(ui::element(ui::Row<M>(std::move(strip)).spacing(0).height(ui::Length::fill())));
    root.push_back(ui::element(ui::Row<M>(std::move(row))
                                   .spacing(8)
                                   .width(ui::Length::fill())
                                   .height(ui::Length::fill())
                                   .align_items(ui::Alignment::Start)));
  }

  // 4. Length.
  {
    const ParamSpec& spec = kick_param_template()[kRowLength];
    const auto id = static_cast<uint16_t>(id_of(kRowLength));
    std::vector<E> col;
    col.push_back(text("Length  " + envelope_length_label(static_cast<float>(value(kRowLength))), 11));
    col.push_back(ui::element(ui::Slider<M>(static_cast<float>(spec.min), static_cast<float>(spec.max),
                                            std::clamp(static_cast<float>(value(kRowLength)),
                                                       static_cast<float>(spec.min), static_cast<float>(spec.max)),
                                            [id](float v) {
                                              return send(editor::ParamChanged{id, v});
                                            })
                                  .step(1)
                                  .on_release(send(editor::ParamReleased{id}))
                                  .width(ui::Length::fill())
                                  .height(16)));
    root.push_back(ui::element(ui::Column<M>(std::move(col)).spacing(2).width(ui::Length::fill())));
  }

  // 5. The layer panel.
  {
    const uint8_t L = std::min<uint8_t>(layer_tab, 2);
    const LayerRows rows = kick_layer_rows(L);
    std::vector<E> header;
    {
      std::vector<Choice> entries;
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string shown = names[i].empty() ? "Instrument " + std::to_string(i + 1) : names[i];
        entries.push_back({static_cast<uint8_t>(i), shown});
      }
      std::optional<Choice> selected;
      if (raw_active < count) selected = entries[a];
      entries.push_back({kAddEntry, "+"});
      std::vector<E> inst_row;
      inst_row.push_back(choice_list(
          std::move(entries), std::move(selected),
          [](Choice c) {
            return c.index == kAddEntry ? send(msg::AddInstrument{}) : send(msg::InstrumentSelected{c.index});
          },
          "Select instrument...", 200));
      inst_row.push_back(
          ui::element(ui::TextInput<M>("Instrument name", instrument_name)
                          .on_input([](std::string t) { return send(msg::InstrumentNameChanged{std::move(t)}); })
                          .width(ui::Length::fixed(160))
                          .size(13)
                          .padding(ui::Padding{5, 6, 5, 6})
                          .line_height(1.3f)));
      inst_row.push_back(ui::element(ui::ButtonWidget<M>(text("-", 13))
                                         .padding(ui::Padding{4, 12, 4, 12})
                                         .on_press(send(msg::DeleteInstrument{}))));
      header.push_back(ui::element(ui::Row<M>(std::move(inst_row)).spacing(8).align_items(ui::Alignment::Center)));
    }
    std::vector<E> tabs;
    for (uint8_t l = 0; l < 3; ++l) {
      static constexpr const char* kLayerNames[] = {"L1", "L2", "L3"};
      tabs.push_back(tab_button(kLayerNames[l], layer_tab == l, send(msg::LayerTabSelected{l})));
    }
    header.push_back(ui::element(ui::Row<M>(std::move(tabs)).spacing(4).align_items(ui::Alignment::Center)));
    {
      std::vector<E> layer_row;
      layer_row.push_back(param_checkbox("Enabled", id_of(rows.enabled), value(rows.enabled) > 0.5));
      layer_row.push_back(param_checkbox("Solo", id_of(kRowSoloed), value(kRowSoloed) > 0.5));
      const ParamSpec& spec = kick_param_template()[rows.amp];
      const auto id = static_cast<uint16_t>(id_of(rows.amp));
      std::vector<E> amp;
      amp.push_back(text(std::string(spec.editor_label()) + "  " + param_display_text(spec, value(rows.amp)), 11));
      amp.push_back(ui::element(ui::Slider<M>(static_cast<float>(spec.min), static_cast<float>(spec.max),
                                              std::clamp(static_cast<float>(value(rows.amp)),
                                                         static_cast<float>(spec.min), static_cast<float>(spec.max)),
                                              [id](float v) {
                                                return send(editor::ParamChanged{id, v});
                                              })
                                    .step(0.01f)
                                    .on_release(send(editor::ParamReleased{id}))
                                    .width(ui::Length::fixed(120))
                                    .height(16)));
      layer_row.push_back(centred_column(std::move(amp), 2, 126));
      header.push_back(ui::element(ui::Row<M>(std::move(layer_row)).spacing(0).align_items(ui::Alignment::Center)));
    }

    std::vector<E> source_tabs;
    for (uint8_t s = 0; s < 3; ++s) {
      static constexpr const char* kSourceNames[] = {"Osc1", "Osc2", "Noise"};
      source_tabs.push_back(tab_button(kSourceNames[s], source_tab == s, send(msg::SourceTabSelected{s})));
    }

    std::vector<E> content;
    const uint8_t s = std::min<uint8_t>(source_tab, 2);
    if (s < 2) {
      const bool second = s == 1;
      const uint32_t ob = second ? rows.osc1 : rows.osc0;
      const uint8_t last = last_targets[L][s];
      const uint8_t wave = small_index(value(ob));
      content.push_back(labelled_list("Wave", kWaveforms, wave < 5 ? wave : 0, [id = id_of(ob)](Choice c) {
        return send(msg::WaveformSelected{id, c.index});
      }));
      content.push_back(param_knob(store, {id_of(ob + 2), 0.01f, send(msg::EnvelopeSelected{0, second}), last == 0}));
      content.push_back(param_knob(store, {id_of(ob + 1), 1, send(msg::EnvelopeSelected{1, second}), last == 1}));
      content.push_back(param_knob(store, {id_of(ob + 3), 1}));
      const uint8_t ft = small_index(value(ob + 5));
      content.push_back(labelled_list("Filter", kFilterTypes, ft <= 3 ? ft : 1, [id = id_of(ob + 5)](Choice c) {
        return send(msg::FilterTypeSelected{id, c.index});
      }));
      content.push_back(param_knob(store, {id_of(ob + 6), 1}));
      content.push_back(param_knob(store, {id_of(ob + 7), 0.01f}));
      const uint8_t dist = small_index(value(ob + 8));
      content.push_back(labelled_list("Dist", kDistortions, dist <= 8 ? dist : 0, [id = id_of(ob + 8)](Choice c) {
        return send(msg::DistortionTypeSelected{id, c.index});
      }));
      content.push_back(param_knob(store, {id_of(ob + 9), 0.01f}));
      if (second) content.push_back(param_knob(store, {id_of(ob + 4), 0.01f}));
    } else {
      const uint32_t nb = rows.noise;
      const uint8_t last = last_targets[L][2];
      const uint8_t type = small_index(value(nb));
      content.push_back(labelled_list("Type", kNoiseTypes, type == 1 || type == 2 ? type : 0,
                                      [](Choice c) { return send(msg::NoiseTypeSelected{c.index}); }));
      content.push_back(param_knob(store, {id_of(nb + 1), 0.01f, send(msg::EnvelopeSelected{2, false}), last == 2}));
      content.push_back(param_knob(store, {id_of(nb + 2), 0.01f, send(msg::EnvelopeSelected{3, false}), last == 3}));
      const uint8_t ft = small_index(value(nb + 3));
      content.push_back(labelled_list("Filter", kFilterTypes, ft <= 3 ? ft : 1, [id = id_of(nb + 3)](Choice c) {
        return send(msg::FilterTypeSelected{id, c.index});
      }));
      content.push_back(param_knob(store, {id_of(nb + 4), 1}));
      content.push_back(param_knob(store, {id_of(nb + 5), 0.01f}));
    }

    std::vector<E> panel;
    panel.push_back(ui::element(ui::Row<M>(std::move(header)).spacing(16).align_items(ui::Alignment::Center)));
    panel.push_back(ui::element(ui::Row<M>(std::move(source_tabs)).spacing(4).align_items(ui::Alignment::Center)));
    panel.push_back(ui::element(ui::Row<M>(std::move(content)).spacing(6).align_items(ui::Alignment::Start)));
    root.push_back(ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(panel)).spacing(8)))
                                   .width(ui::Length::fill())
                                   .padding(ui::Padding::all(8))
                                   .style(widgets::panel_style())));
  }

  return ui::element(
      ui::Container<M>(
          ui::element(ui::Column<M>(std::move(root)).spacing(8).width(ui::Length::fill()).height(ui::Length::fill())))
          .width(ui::Length::fill())
          .height(ui::Length::fill())
          .padding(ui::Padding::all(10)));
}

}  // namespace orvane::kick
