// The synthesizer's editor: the preset row; output, play-mode and FM blocks;
// one sound source at a time (oscillator 1 to 3 or noise) with its waveform
// preview, its knobs and its envelope; the two filters with routing, balance
// and the filter envelope; and one of the six LFO pages.
//
// Modulation is assigned by arming an LFO (right press on its tab) and
// pressing the knobs it should move: each press adds or removes a route in
// the twelve modulation slots. Envelope values can be typed (a double press
// on a value cell; sustain in per cent). Each oscillator can load a custom
// wavetable through the file dialog.
//
// Gestures: a knob, fader or envelope-point drag is one host gesture from its
// first change to its release; every one-shot change (a list or selector
// choice, an arrow or wheel step, a toggle, a typed value, a reset, a route)
// is one whole gesture in one update. Files (the wavetable dialog, its
// decoding, preset loads) run as tasks; the window never waits on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plugins/synth/editor/install.h"
#include "common/dsp/osc/wavetable_source.h"
#include "editor/effect_editor.h"
#include "editor/file_dialog.h"
#include "plugins/synth/shared_state.h"
#include "plugins/synth/plugin.h"

namespace orvane::synth {

namespace gui {
// Back to the row's default as one gesture (right press on an envelope point).
struct ParamReset {
  uint16_t id = 0;
};
// A one-shot change: a list or selector choice, an arrow or wheel step.
struct ParamStepped {
  uint16_t id = 0;
  float value = 0.0f;
};
// A press on a control that can be modulated.
struct ModTargetClicked {
  uint16_t id = 0;
};
// Right press on an LFO tab: arm, re-arm or disarm that LFO.
struct ModSourceClicked {
  size_t lfo = 0;
};
struct LfoTabSelected {
  size_t lfo = 0;
};
struct EnvelopeTabSelected {
  size_t tab = 0;
};
// Ask for a wavetable file for oscillator slot 0..2.
struct LoadWavetable {
  size_t slot = 0;
};
struct EditValue {
  uint16_t id = 0;
};
struct EditValueChanged {
  uint16_t id = 0;
  std::string text;
};
struct CommitValue {
  uint16_t id = 0;
};
struct CancelEdit {};
// The file dialog's own traffic.
struct Dialog {
  editor::FileDialogEvent event;
};
// A chosen wavetable file, decoded on a worker (no table: it did not load).
struct WavetableLoaded {
  size_t slot = 0;
  dsp::WavetableHandle table;
  std::string path;
};
// A preset load that ran on a worker.
struct PresetLoaded {
  std::string stem;
  std::optional<std::string> error;
};
}  // namespace gui

// Modulation target code of a parameter id, none for one that cannot be
// modulated.
std::optional<uint8_t> mod_target_of(uint16_t id);

// The engine source value of LFO `lfo` (0..5): 5 + lfo, capped at 10.
double lfo_source_value(size_t lfo);

// The typed text of a value field as a value: surrounding white space and
// trailing "%" removed, a decimal number (non-finite refused), divided by 100
// for a "Sustain" row, clamped to the row. None when it does not parse.
std::optional<double> parse_typed_value(const ParamSpec& spec, std::string_view text);

// The text a value field starts with: the per-cent figure for "Sustain" rows
// ("80"), else the value's shortest form ("0.25", "1").
std::string edit_text_of(const ParamSpec& spec, float value);

// The value text under a knob.
std::string synth_value_text(uint16_t id, float value, double step);

class SynthEditor {
 public:
  using Message =
      std::variant<editor::Tick, editor::ParamChanged, editor::ParamReleased, gui::ParamReset, editor::ToggleChanged,
                   gui::ModTargetClicked, gui::ModSourceClicked, gui::LfoTabSelected, gui::EnvelopeTabSelected,
                   gui::LoadWavetable, gui::EditValue, gui::EditValueChanged, gui::CommitValue, gui::CancelEdit,
                   editor::Preset, gui::ParamStepped, gui::Dialog, gui::WavetableLoaded, gui::PresetLoaded>;

  // `dialog_search_path`: where the dialog programs are looked for (the
  // environment's PATH when none).
  explicit SynthEditor(std::shared_ptr<SynthSharedState> shared,
                       std::optional<std::string> dialog_search_path = std::nullopt);

  ui::Task<Message> update(Message m);
  ui::Element<Message> view() const;
  ui::Subscription<Message> subscription() const;
  std::string title() const { return kPluginTitle; }
  // A Tick (the engine raised the refresh flag, which it does after every
  // block, silent ones too) changes nothing of the editor's own; what it may
  // have moved is in shown_digest: every parameter, the modulation display
  // values as finely as a knob's ring can show them, and the custom
  // wavetables. The window rebuilds only when that moved.
  bool changes_view(const Message& m) const { return !std::holds_alternative<editor::Tick>(m); }
  uint64_t shown_digest() const;
  // The window goes mid-drag: the host hears the end of every open gesture.
  void end_gestures();

  // What tests look at.
  bool assign_mode() const { return assign_mode_; }
  size_t assign_source() const { return assign_source_; }
  const std::optional<std::pair<uint16_t, std::string>>& value_edit() const { return value_edit_; }
  bool gesture_open(uint16_t id) const { return id < gesture_open_.size() && gesture_open_[id]; }
  bool any_gesture_open() const;
  const PresetPanel& presets() const { return presets_; }
  const editor::FileDialog& dialog() const { return dialog_; }
  size_t env_tab() const { return env_tab_; }
  size_t lfo_tab() const { return lfo_tab_; }

 private:
  // The store operations the arms share.
  void set(uint16_t id, double v);
  void one_gesture(uint16_t id, double v);
  void mod_target_clicked(uint16_t id);
  ui::Task<Message> preset(const PresetMessage& m);
  ui::Task<Message> dialog_event(editor::FileDialogEvent e);

  // The view's builders.
  float shown_value(uint16_t id) const;
  bool highlighted(uint16_t id) const;
  ui::Element<Message> control(uint16_t id, const char* label, float width = editor::kKnobCellWidth) const;
  ui::Element<Message> envelope(std::array<uint16_t, 4> ids) const;
  ui::Element<Message> source_page() const;
  ui::Element<Message> filters() const;
  ui::Element<Message> lfo_page() const;
  ui::Element<Message> top_row() const;

  std::shared_ptr<SynthSharedState> shared_;
  std::vector<bool> gesture_open_;
  PresetPanel presets_;
  bool assign_mode_ = false;
  size_t assign_source_ = 0;
  std::optional<std::pair<uint16_t, std::string>> value_edit_;
  ui::Id value_input_id_;
  size_t lfo_tab_ = 0;
  size_t env_tab_ = 0;
  editor::FileDialog dialog_;
  size_t dialog_slot_ = 0;
  bool preset_loading_ = false;
  // The oscillator previews, kept while what they read is unchanged.
  // (Held behind a pointer so that only the view's file sees what it holds.)
  struct PreviewCache;
  static std::shared_ptr<PreviewCache> make_preview_cache();
  std::shared_ptr<PreviewCache> previews_;
};

}  // namespace orvane::synth
