// The drum sampler's editor: the preset row, the kit and variation lists with
// Load (downloading a kit that is not installed), the download and load
// progress, the loaded kit and any load error, the balance of the eight
// output pairs, the pans of the four toms and seven engine parameters.
//
// Kit selection, loading and the progress chain are the functions of
// plugins/drums/gui.h over the editor's DrumsEditorState; this class turns
// their tasks into timer tasks of the window's runtime, and the faders into
// host gestures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "editor/effect_editor.h"
#include "plugins/drums/editor/install.h"
#include "editor/file_dialog.h"
#include "plugins/drums/gui.h"
#include "plugins/drums/plugin.h"
#include "plugins/drums/shared_state.h"
#include "editor/gestures.h"

namespace orvane::drums {

// The kit list chose a kit (its catalogue label).
struct KitSelected {
  std::string label;
};
// The variation list chose a variation of the chosen kit.
struct VariationSelected {
  std::string name;
};
// The Load button.
struct LoadKit {};
// The "Open kit file" button: a file dialog for a kit XML on disk.
struct OpenKitFile {};
// What the kit file dialog answered or its chooser did.
struct KitDialog {
  editor::FileDialogEvent event;
};
// The Cancel button of a running download.
struct CancelDownload {};
// A download tick or a load poll answered this fraction (0..1).
struct LoadProgress {
  float value = 0.0f;
};
// A balance fader moved (index 0..7: Kick, Snare, HiHat, Toms, Ride, Crash,
// China/Splash, Ambience).
struct BalanceChanged {
  uint32_t index = 0;
  float value = 0.0f;
};

class DrumsEditor {
 public:
  using Message =
      std::variant<KitSelected, VariationSelected, LoadKit, LoadProgress, BalanceChanged, editor::ParamChanged,
                   editor::ParamReleased, editor::Preset, OpenKitFile, KitDialog, CancelDownload>;

  // Builds the editor's state from what the instance holds (a load under way
  // is followed again by first_task()). Downloads use the environment's
  // settings.
  explicit DrumsEditor(std::shared_ptr<DrumsShared> shared);
  DrumsEditor(std::shared_ptr<DrumsShared> shared, DownloadSettings settings);

  // The task the window starts with: the load poll while a load runs.
  ui::Task<Message> first_task();
  ui::Task<Message> update(Message m);
  ui::Element<Message> view() const;
  ui::Subscription<Message> subscription() const { return ui::Subscription<Message>::none(); }
  std::string title() const { return kPluginTitle; }
  // The window goes mid-drag: the host hears the end of every open gesture.
  void end_gestures() {
    gestures_.end_all(shared_->params);
    end_editor_gestures(shared_->params);
  }

  const DrumsEditorState& kit_state() const { return kit_; }
  const PresetPanel& presets() const { return presets_; }

 private:
  // The fader of a row: its editor label and text over it, its default as
  // the value a double click restores.
  ui::Element<Message> fader_cell(uint16_t id, float width, float length, bool from_centre, std::optional<float> step,
                                  std::optional<uint32_t> balance) const;
  void set_value(uint16_t id, double value);

  std::shared_ptr<DrumsShared> shared_;
  editor::Gestures gestures_;
  PresetPanel presets_;
  DrumsEditorState kit_;
  DownloadSettings settings_;
  std::optional<EditorTask> first_;
  editor::FileDialog dialog_;
};

// The text under the progress bar ("Downloading... 42%", "Loading... 7%").
std::string drums_progress_text(const DrumsEditorState& state);
// The kit line: "Loaded: VUV/full", or "Kit: "/"Loading: " with the kit the
// instance holds ("None" without one, "Unknown" for a kit outside the
// catalogue) and its variation ("-" without one).
std::string drums_kit_status_text(const DrumsEditorState& state);

// A fader's value as the editor shows it beside its label (its row's editor
// text): decibels with one decimal, percentages and voice counts as whole
// numbers, seconds with two decimals, balances and pans with two (never
// "-0.00").
std::string drums_fader_value_text(uint32_t id, double value);

}  // namespace orvane::drums
