// The phaser's editor: the preset row, a row of four modulation knobs, and a
// row with the feedback-delay switch, the delay time and the stage count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "editor/effect_editor.h"
#include "plugins/phaser/processor.h"

namespace orvane::phaser {

// The feedback-delay switch: 1.0 on, 0.0 off, as one whole gesture.
struct ParamToggled {
  uint16_t id = 0;
  bool on = false;
};

class PhaserEditor {
 public:
  using Message =
      std::variant<editor::ParamChanged, editor::ParamReleased, ParamToggled, editor::Tick, editor::Preset>;

  explicit PhaserEditor(std::shared_ptr<PhaserShared> shared);

  ui::Task<Message> update(Message m);
  ui::Element<Message> view() const;
  ui::Subscription<Message> subscription() const { return editor::tick_subscription<Message>(); }
  std::string title() const { return "Orvane Phaser"; }
  // The window goes mid-drag: the host hears the end of every open gesture.
  void end_gestures() { gestures_.end_all(shared_->params); }

 private:
  ui::Element<Message> delay_cell() const;

  std::shared_ptr<PhaserShared> shared_;
  editor::Gestures gestures_;
  PresetPanel presets_;
};

// Makes the phaser's window open this editor.
void install_phaser_editor();

}  // namespace orvane::phaser
