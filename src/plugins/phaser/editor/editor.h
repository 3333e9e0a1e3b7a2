// The phaser's editor: the preset row, a row of four modulation knobs, and a
// row with the feedback-delay switch, the delay time and the stage count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "plugins/phaser/editor/install.h"
#include "editor/effect_skeleton.h"
#include "plugins/phaser/plugin.h"
#include "plugins/phaser/processor.h"

namespace orvane::phaser {

// The feedback-delay switch: 1.0 on, 0.0 off, as one whole gesture.
struct ParamToggled {
  uint16_t id = 0;
  bool on = false;
};

struct PhaserEditorMember : editor::EffectParts<PhaserShared> {
  using Message = std::variant<editor::ParamChanged, editor::ParamReleased, ParamToggled, editor::Tick, editor::Preset>;
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* title = kPluginTitle;
  static constexpr bool ticks = true;
  static constexpr auto save_preset = &Phaser::save_preset;
  static constexpr auto load_preset = &Phaser::load_preset;

  using EffectParts::EffectParts;
  ui::Element<Message> view() const;

 protected:
  void on(const ParamToggled& m) { editor::toggle_changed(shared_->params, m.id, m.on); }

 private:
  ui::Element<Message> delay_cell() const;
};

using PhaserEditor = editor::EffectEditor<PhaserEditorMember>;

}  // namespace orvane::phaser
