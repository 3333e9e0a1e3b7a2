// The delay's editor: the preset row over one row of controls: Mono/Stereo,
// the time mode (milliseconds or note division), the time knob of that mode,
// Feedback and Dry/Wet.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "editor/effect_editor.h"
#include "plugins/delay/shared_state.h"

namespace orvane::delay {

class DelayEditor {
 public:
  using Message = std::variant<editor::ParamChanged, editor::ParamReleased, editor::ToggleChanged,
                               editor::ChannelModeToggled, editor::Preset>;

  explicit DelayEditor(std::shared_ptr<DelayShared> shared);

  ui::Task<Message> update(Message m);
  ui::Element<Message> view() const;
  ui::Subscription<Message> subscription() const { return ui::Subscription<Message>::none(); }
  std::string title() const { return "Orvane Delay"; }
  void end_gestures() { gestures_.end_all(shared_->params); }

 private:
  std::shared_ptr<DelayShared> shared_;
  editor::Gestures gestures_;
  PresetPanel presets_;
};

// The time knob's value text: the division name in note mode, "375 ms" else.
std::string delay_time_text(bool note_mode, double v);

void install_delay_editor();

}  // namespace orvane::delay
