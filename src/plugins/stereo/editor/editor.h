// The stereo processor's editor: the preset row; on the left the gain, delay
// and character sections, each with its on/off switch and knobs (a "Solo"
// box under each band gain), then the output volume and the monitor mode; on
// the right the scope and its mode. A timer at the frame's pace follows the
// scope: it ticks only when the snapshot the processor published (or a
// section switch) differs from what the last tick saw, so silence, or a host
// not processing, leaves the window still.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "editor/effect_editor.h"
#include "plugins/stereo/editor/scope.h"
#include "plugins/stereo/shared_state.h"

namespace orvane::stereo {

struct GainSectionToggled {
  bool on = false;
};
struct DelaySectionToggled {
  bool on = false;
};
struct CharacterSectionToggled {
  bool on = false;
};
struct ScopeModeSelected {
  size_t index = 0;
};

class StereoEditor {
 public:
  using Message = std::variant<editor::ParamChanged, editor::ParamReleased, editor::Tick, editor::Preset,
                               GainSectionToggled, DelaySectionToggled, CharacterSectionToggled, ScopeModeSelected>;

  explicit StereoEditor(std::shared_ptr<StereoShared> shared);

  ui::Task<Message> update(Message m);
  ui::Element<Message> view() const;
  ui::Subscription<Message> subscription() const { return ui::Subscription<Message>::none(); }
  std::string title() const { return "Orvane Stereo"; }
  // The window goes mid-drag: the host hears the end of every open gesture.
  void end_gestures() { gestures_.end_all(shared_->params); }

  uint8_t scope_mode() const { return scope_mode_; }
  const PresetPanel& presets() const { return presets_; }

 private:
  ui::Element<Message> knob(uint32_t id, const char* label) const;

  std::shared_ptr<StereoShared> shared_;
  editor::Gestures gestures_;
  PresetPanel presets_;
  uint8_t scope_mode_ = kPolarSample;  // every window starts with "Polar Sample"
};

// A digest of what the view reads from the engine beside the parameter
// store: the scope snapshot's samples, count and peak, and the section
// switches. The snapshot's sequence is left out: the same samples published
// again (silence) are the same picture.
uint64_t stereo_display_digest(const StereoShared& shared);

// The editor's timer: every frame interval it takes the digest, and gives one
// Tick once it differs from `seen` (at the first look when nothing was
// seen); unchanged looks repeat at the frame's pace, every 100 ms after a
// while.
ui::Task<StereoEditor::Message> stereo_tick_task(std::shared_ptr<const StereoShared> shared,
                                                 std::optional<uint64_t> seen = std::nullopt);

// The editor's first state and its first tick.
std::pair<StereoEditor, ui::Task<StereoEditor::Message>> stereo_gui_new(std::shared_ptr<StereoShared> shared);

// Makes the stereo processor's window open this editor.
void install_stereo_editor();

}  // namespace orvane::stereo
