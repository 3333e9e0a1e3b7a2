// The chorus's editor: the preset row over one row of four knobs (Depth,
// Rate, Dry/Wet, Voices).
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "editor/effect_editor.h"
#include "plugins/chorus/processor.h"

namespace orvane::chorus {

class ChorusEditor {
 public:
  using Message = std::variant<editor::ParamChanged, editor::ParamReleased, editor::Tick, editor::Preset>;

  explicit ChorusEditor(std::shared_ptr<ChorusShared> shared);

  ui::Task<Message> update(Message m);
  ui::Element<Message> view() const;
  ui::Subscription<Message> subscription() const { return editor::tick_subscription<Message>(); }
  std::string title() const { return "Orvane Chorus"; }
  // The window goes mid-drag: the host hears the end of every open gesture.
  void end_gestures() { gestures_.end_all(shared_->params); }

 private:
  std::shared_ptr<ChorusShared> shared_;
  editor::Gestures gestures_;
  PresetPanel presets_;
};

// Makes the chorus's window open this editor.
void install_chorus_editor();

}  // namespace orvane::chorus
