// The wah's editor: the preset row over twelve knobs, one per parameter, in
// four rows of three (global, filter, LFO, envelope), all shown in every mode.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "editor/effect_editor.h"
#include "plugins/wah/processor.h"

namespace orvane::wah {

class WahEditor {
 public:
  using Message = std::variant<editor::ParamChanged, editor::ParamReleased, editor::Preset>;

  explicit WahEditor(std::shared_ptr<WahShared> shared);

  ui::Task<Message> update(Message m);
  ui::Element<Message> view() const;
  ui::Subscription<Message> subscription() const { return ui::Subscription<Message>::none(); }
  std::string title() const { return "Orvane Wah"; }
  // The window goes mid-drag: the host hears the end of every open gesture.
  void end_gestures() { gestures_.end_all(shared_->params); }

 private:
  std::shared_ptr<WahShared> shared_;
  editor::Gestures gestures_;
  PresetPanel presets_;
};

// Makes the wah's window open this editor.
void install_wah_editor();

}  // namespace orvane::wah
