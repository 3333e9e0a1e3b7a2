// The equalizer editor's view: the curve display between the gain faders
// and meters, the analyser and match row, the instances panel, the
// processing row and the strip of the focused band. Its widgets hold erased
// messages, made here from the editor's own alternatives; the message
// variant itself is compiled beside the update.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/framework/param_text.h"
#include "common/framework/value_text.h"
#include "plugins/equalizer/editor/editor.h"
#include "widgets/meters.h"
#include "widgets/selector.h"
#include "ui/pick_list.h"
#include "widgets/fader.h"

namespace orvane::equalizer {

namespace {

using M = ui::AnyMessage;

template <typename T>
M send(T part) {
  return erase_eq_message(EqMessage(std::in_place_type<T>, std::move(part)));
}

const ui::Padding kButtonPadding{5, 10, 5, 10};

const std::array<const char*, 8> kTypeNames{"High Cut",   "Bell",  "Low Cut",   "Low Shelf",
                                            "High Shelf", "Notch", "Band Pass", "Tilt Shelf"};
const std::array<const char*, 5> kSlopeNames{"12 dB/oct", "24 dB/oct", "48 dB/oct", "96 dB/oct", "Brickwall"};
const std::array<const char*, 3> kModeNames{"Zero Latency", "Natural Phase", "Linear Phase"};
const std::array<const char*, 3> kCharacterNames{"Clean", "Gentle", "Warm"};

// The channel option texts of the Mono/Stereo selector.
std::vector<std::string> channel_option_texts() { return {"Mono", "Stereo"}; }

ui::Element<M> label(const char* text) { return ui::element(ui::Text<M>(text).size(11).line_height(1.3f)); }

ui::Element<M> button(const char* text, M press) {
  return ui::element(ui::ButtonWidget<M>(ui::element(ui::Text<M>(text).size(12).line_height(1.3f)))
                         .on_press(std::move(press))
                         .padding(kButtonPadding));
}

ui::Element<M> check(const char* text, bool on, std::function<M(bool)> toggle) {
  return ui::element(ui::checkbox<M>(text, on, std::move(toggle)).size(16).spacing(8).text_size(12));
}

template <typename T>
ui::Element<M> pick(std::vector<T> options, std::optional<T> selected, std::function<M(T)> on_select,
                    std::function<std::string(const T&)> text, float width, std::string placeholder = {}) {
  return ui::element(ui::PickList<M, T>(std::move(options), std::move(selected), std::move(on_select), std::move(text))
                         .placeholder(std::move(placeholder))
                         .width(ui::Length::fixed(width))
                         .text_size(12)
                         .line_height(1.3f)
                         .padding(kButtonPadding));
}

std::string number_text(float v) {
  if (v == std::trunc(v)) return format_fixed(v, 0);
  return format_fixed(v, 1);
}

}  // namespace

EqDisplay EqEditor::display() const {
  EqDisplay d;
  d.focused_band = focused_band;
  for (uint32_t b = 0; b < kEqBandCount; ++b) {
    BandNode& n = d.nodes[b];
    n.band = b;
    n.freq = static_cast<float>(value(pid::freq(b)));
    n.gain = static_cast<float>(value(pid::gain(b)));
    n.q = static_cast<float>(value(pid::q(b)));
    n.on = band_on(b);
    n.type = param_index_byte(value(pid::of(pid::kType, b)));
    n.slope = param_index_byte(value(pid::of(pid::kSlope, b)));
    n.placement = param_index_byte(value(pid::of(pid::kPlacement, b)));
    d.dyn_on.set(b, param_flag(value(pid::of(pid::kDyn, b))));
    d.dyn_threshold[b] = static_cast<float>(value(pid::of(pid::kDynThreshold, b)));
  }
  d.sketch_stroke = sketch_stroke;
  d.peer_curve = peer_curve;
  d.selected_bands = selected_bands;
  d.pre_spectrum = pre_spectrum;
  d.post_spectrum = post_spectrum;
  d.band_conflict = band_conflict;
  d.band_dynamic_gain = band_dynamic_gain;
  d.tilt = tilt;
  d.range = range;
  d.sample_rate = static_cast<float>(shared_->params.sample_rate.load(std::memory_order_relaxed));
  d.sketch_mode = sketch_mode;
  d.stereo = channel_count_from_value(value(pid::kChannels)) >= 2;
  d.show_pre = show_pre;
  d.show_post = show_post;
  d.listen_focused = focused_band && shared_->solo_band.load(std::memory_order_relaxed) == *focused_band;
  d.now = clock_;
  return d;
}

ui::AnyElement EqEditor::knob(uint16_t id, float step) const {
  const ParamStore& store = shared_->params;
  const ParamSpec& spec = *store.find(id);
  editor::KnobRange range = editor::linear_knob_range(spec);
  range.step = step;
  const double v = store.get(id);
  return editor::erased_knob_cell(
      std::string(spec.editor_label()), param_display_text(spec, v), static_cast<float>(v), range,
      [id](float x) {
        return send(editor::ParamChanged{id, x});
      },
      send(editor::ParamReleased{id}), false, editor::kKnobCellWidth, true);
}

ui::AnyElement EqEditor::band_strip() const {
  if (!focused_band) {
    const char* help = sketch_mode
                           ? "Sketch ON: drag on the display to draw a curve, release to create bands"
                           : "Double-click: new band \u00b7 tick Sketch to draw a curve \u00b7 wheel on node: Q";
    return ui::element(ui::Text<M>(help).size(12).line_height(1.3f));
  }
  const uint32_t b = *focused_band;
  const uint8_t t = param_index_byte(value(pid::of(pid::kType, b)));
  const uint8_t placement = param_index_byte(value(pid::of(pid::kPlacement, b)));
  const bool stereo = channel_count_from_value(value(pid::kChannels)) >= 2;
  const bool no_gain = t == kTypeHighCut || t == kTypeLowCut || t == kTypeNotch || t == kTypeBandPass;
  std::vector<ui::Element<M>> row;
  // The type, placement and slope lists are choices: each one whole gesture
  // (a held gesture would never see a release and hold off host values).

  row.push_back(ui::element(
      ui::Text<M>("Band " + std::to_string(b + 1)).size(13).line_height(1.3f).color(placement_color(placement))));

  std::vector<std::string> types;
  for (uint8_t k : kBandTypeOrder) types.emplace_back(kTypeNames[k]);
  row.push_back(pick<std::string>(
      types, std::string(kTypeNames[t < 8 ? t : uint8_t{kTypeBell}]),
      [b](std::string s) {
        float v = kTypeBell;
        for (uint8_t k = 0; k < 8; ++k)
          if (s == kTypeNames[k]) v = k;
        return send(msg::ChoiceSelected{pid::of(pid::kType, b), v});
      },
      [](const std::string& s) { return s; }, 100, "Shape"));

  if (stereo) {
    const std::vector<std::string> places{"Stereo", "Mid", "Side"};
    const std::string shown = placement == 3 ? "Mid" : placement == 4 ? "Side" : "Stereo";
    row.push_back(pick<std::string>(
        places, shown,
        [b](std::string s) {
          const float v = s == "Mid" ? 3.0f : s == "Side" ? 4.0f : 0.0f;
          return send(msg::ChoiceSelected{pid::of(pid::kPlacement, b), v});
        },
        [](const std::string& s) { return s; }, 85, "Placement"));
  }

  // Frequency: 20 Hz to 20 kHz with 1 kHz at the centre of the travel.
  {
    const uint16_t id = pid::freq(b);
    const float f = static_cast<float>(value(id));
    editor::KnobRange r{0.0f, 1.0f, freq_knob_position(1000.0), 0.001f};
    const ParamSpec& spec = *shared_->params.find(id);
    row.push_back(editor::erased_knob_cell(
        std::string(spec.editor_label()), param_display_text(spec, f), freq_knob_position(f), r,
        [id](float x) {
          return send(editor::ParamChanged{id, freq_of_knob_position(x)});
        },
        send(editor::ParamReleased{id}), false, editor::kKnobCellWidth, true));
  }
  if (!no_gain) row.push_back(knob(pid::gain(b), 0.1f));
  row.push_back(knob(pid::q(b), 0.01f));
  if (t == kTypeLowCut || t == kTypeHighCut) {
    const uint8_t slope = param_index_byte(value(pid::of(pid::kSlope, b)));
    std::vector<std::string> slopes(kSlopeNames.begin(), kSlopeNames.end());
    row.push_back(pick<std::string>(
        slopes, std::string(kSlopeNames[slope < 5 ? slope : 0]),
        [b](std::string s) {
          float v = 0;
          for (uint8_t k = 0; k < 5; ++k)
            if (s == kSlopeNames[k]) v = k;
          return send(msg::ChoiceSelected{pid::of(pid::kSlope, b), v});
        },
        [](const std::string& s) { return s; }, 100, "Slope"));
  }
  if (!no_gain) {
    const uint16_t dyn_id = pid::of(pid::kDyn, b);
    const bool dyn = param_flag(value(dyn_id));
    row.push_back(check("Dyn", dyn, [dyn_id](bool on) { return send(editor::ToggleChanged{dyn_id, on}); }));
    if (dyn) {
      const uint16_t mode_id = pid::of(pid::kDynMode, b);
      row.push_back(pick<std::string>(
          {"Band", "Spectral"}, std::string(param_flag(value(mode_id)) ? "Spectral" : "Band"),
          [mode_id](const std::string& s) {
            return send(editor::ToggleChanged{mode_id, s == "Spectral"});
          },
          [](const std::string& s) { return s; }, 95, "Mode"));
      row.push_back(knob(pid::of(pid::kDynRatio, b), 0.1f));
      row.push_back(knob(pid::of(pid::kDynKnee, b), 0.1f));
      if (!is_bell(b)) row.push_back(knob(pid::of(pid::kDynRange, b), 0.1f));
      row.push_back(knob(pid::of(pid::kDynAttack, b), 0.1f));
      row.push_back(knob(pid::of(pid::kDynRelease, b), 1.0f));
      const uint16_t source_id = pid::of(pid::kDynSource, b);
      row.push_back(pick<std::string>(
          {"Internal", "External"}, std::string(param_flag(value(source_id)) ? "External" : "Internal"),
          [source_id](const std::string& s) {
            return send(editor::ToggleChanged{source_id, s == "External"});
          },
          [](const std::string& s) { return s; }, 95, "SC"));
    }
  }
  // Listen writes the engine's listen band itself: nothing for the update.
  std::shared_ptr<EqShared> shared = shared_;
  const bool listening = shared_->solo_band.load(std::memory_order_relaxed) == b;
  row.push_back(check("Listen", listening, [shared, b](bool on) {
    shared->solo_band.store(on ? b : kNoBand, std::memory_order_relaxed);
    return send(msg::Noop{});
  }));
  row.push_back(button("Delete", send(msg::DeleteSelectedBands{})));
  return ui::element(ui::Row<M>(std::move(row)).spacing(12).align_items(ui::Alignment::Center));
}

ui::AnyElement EqEditor::view() const {
  const ParamStore& store = shared_->params;
  const uint64_t channels = channel_count_from_value(value(pid::kChannels)) >= 2 ? 2 : 1;
  auto level = [&](EqMeter m) { return levels[m]; };

  // The display row.
  std::vector<ui::Element<M>> display_row;
  display_row.push_back(editor::erased_param_fader(store, pid::kInputGain, static_cast<float>(value(pid::kInputGain)),
                                                   &send<editor::ParamChanged>, &send<editor::ParamReleased>));
  display_row.push_back(widgets::meter_scale<M>());
  display_row.push_back(widgets::channel_meter<M>(channels, level(kMeterInLeft), level(kMeterInRight)));
  display_row.push_back(
      ui::element(ui::Canvas<EqMessage, EqDisplay>(display(), ui::Length::fill(), ui::Length::fill())));
  display_row.push_back(widgets::channel_meter<M>(channels, level(kMeterOutLeft), level(kMeterOutRight)));
  display_row.push_back(widgets::meter_scale<M>());
  display_row.push_back(editor::erased_param_fader(store, pid::kOutputGain, static_cast<float>(value(pid::kOutputGain)),
                                                   &send<editor::ParamChanged>, &send<editor::ParamReleased>));

  // The analyser and match row.
  std::vector<ui::Element<M>> analyser;
  analyser.push_back(
      ui::element(widgets::SegmentedSelector<M>(channel_option_texts(), channels >= 2 ? 1 : 0,
                                                [](size_t i) { return send(editor::ChannelModeToggled{i != 0}); })
                      .label_position(widgets::LabelPosition::Above)
                      .metrics(12, 16, 8, 72)));
  analyser.push_back(check("Pre", show_pre, [](bool) { return send(msg::TogglePre{}); }));
  analyser.push_back(check("Post", show_post, [](bool) { return send(msg::TogglePost{}); }));
  analyser.push_back(check("Freeze", freeze, [](bool) { return send(msg::ToggleFreeze{}); }));
  analyser.push_back(label("Range"));
  analyser.push_back(pick<float>(
      {3.0f, 6.0f, 12.0f, 30.0f}, range, [](float v) { return send(msg::RangeChanged{v}); },
      [](const float& v) { return number_text(v); }, 70));
  analyser.push_back(label("Tilt"));
  analyser.push_back(pick<float>(
      {0.0f, 4.5f}, tilt, [](float v) { return send(msg::TiltChanged{v}); },
      [](const float& v) { return number_text(v); }, 70));
  analyser.push_back(label("Match"));
  std::vector<uint32_t> slots;
  for (const BillboardEntry& e : peer_slots) slots.push_back(e.slot_index);
  analyser.push_back(pick<uint32_t>(
      slots, match_target, [](uint32_t s) { return send(msg::MatchTargetSelected{s}); },
      [](const uint32_t& s) { return std::to_string(s); }, 110, "EQ instance"));
  analyser.push_back(button("Apply", send(msg::ApplyMatch{})));

  // The instances panel.
  std::vector<ui::Element<M>> instances;
  if (show_instances) {
    instances.push_back(label("Instances"));
    if (peer_summaries.empty()) {
      instances.push_back(label("no other EQ instances in session"));
    } else {
      for (const auto& [slot, count] : peer_summaries) {
        const std::string text = std::string(shown_peer == slot ? "\u25cf" : "\u25cb") + " EQ #" +
                                 std::to_string(slot) + " (" + std::to_string(count) + ")";
        instances.push_back(ui::element(ui::ButtonWidget<M>(ui::element(ui::Text<M>(text).size(11).line_height(1.3f)))
                                            .on_press(send(msg::InstanceSelected{slot}))
                                            .padding(kButtonPadding)));
      }
    }
  }

  // The processing row.
  std::vector<ui::Element<M>> processing;
  processing.push_back(label("Mode"));
  const uint32_t mode = std::min<uint32_t>(param_mode_number(value(pid::kProcessingMode)), 2);
  processing.push_back(pick<std::string>(
      {kModeNames.begin(), kModeNames.end()}, std::string(kModeNames[mode]),
      [](std::string s) {
        return send(msg::ChoiceSelected{pid::kProcessingMode, processing_mode_value(s)});
      },
      [](const std::string& s) { return s; }, 120));
  processing.push_back(label("Character"));
  const uint32_t character = std::min<uint32_t>(param_mode_number(value(pid::kCharacter)), 2);
  processing.push_back(pick<std::string>(
      {kCharacterNames.begin(), kCharacterNames.end()}, std::string(kCharacterNames[character]),
      [](std::string s) {
        const float v = s == "Warm" ? 2.0f : s == "Gentle" ? 1.0f : 0.0f;
        return send(msg::ChoiceSelected{pid::kCharacter, v});
      },
      [](const std::string& s) { return s; }, 95));
  processing.push_back(check("Auto Gain", param_flag(value(pid::kAutoGain)), [](bool on) {
    return send(editor::ToggleChanged{pid::kAutoGain, on});
  }));
  processing.push_back(knob(pid::kGainScale, 0.01f));
  processing.push_back(check("Phase", param_flag(value(pid::kPhaseInvert)), [](bool on) {
    return send(editor::ToggleChanged{pid::kPhaseInvert, on});
  }));
  processing.push_back(check("Sketch", sketch_mode, [](bool) { return send(msg::ToggleSketch{}); }));
  processing.push_back(check("Instances", show_instances, [](bool) { return send(msg::ToggleInstances{}); }));
  processing.push_back(button("Copy Bands", send(msg::CopyBands{})));
  processing.push_back(button("Paste Bands", send(msg::PasteBands{})));

  std::vector<ui::Element<M>> col;
  col.push_back(editor::erased_preset_row(presets, false, &send<editor::Preset>));
  col.push_back(
      ui::element(ui::Row<M>(std::move(display_row)).spacing(8).width(ui::Length::fill()).height(ui::Length::fill())));
  col.push_back(ui::element(ui::Row<M>(std::move(analyser)).spacing(12).align_items(ui::Alignment::Center)));
  col.push_back(ui::element(ui::Column<M>(std::move(instances)).spacing(8)));
  col.push_back(ui::element(ui::Row<M>(std::move(processing)).spacing(12).align_items(ui::Alignment::Center)));
  col.push_back(
      ui::element(ui::Container<M>(band_strip()).height(ui::Length::fixed(78)).align_y(ui::Alignment::Center)));
  return ui::element(
      ui::Container<M>(
          ui::element(ui::Column<M>(std::move(col)).spacing(14).width(ui::Length::fill()).height(ui::Length::fill())))
          .width(ui::Length::fill())
          .height(ui::Length::fill())
          .padding(ui::Padding::all(16)));
}

}  // namespace orvane::equalizer
