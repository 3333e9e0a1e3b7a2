// The stereo processor's editor: the preset row; on the left the gain, delay
// and character sections, each with its on/off switch and knobs (a "Solo"
// box under each band gain), then the output volume and the monitor mode; on
// the right the scope and its mode. The scope follows the audio once per
// frame in which the processor published a block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
  ui::Subscription<Message> subscription() const { return editor::tick_subscription<Message>(); }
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

// Makes the stereo processor's window open this editor.
void install_stereo_editor();

}  // namespace orvane::stereo
