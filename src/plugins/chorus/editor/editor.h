// The chorus's editor: the preset row over one row of four knobs (Depth,
// Rate, Dry/Wet, Voices).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "plugins/chorus/editor/install.h"
#include "editor/effect_skeleton.h"
#include "plugins/chorus/plugin.h"
#include "plugins/chorus/processor.h"

namespace orvane::chorus {

struct ChorusEditorMember : editor::EffectParts<ChorusShared> {
  using Message = std::variant<editor::ParamChanged, editor::ParamReleased, editor::Tick, editor::Preset>;
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* title = kPluginTitle;
  static constexpr bool ticks = true;
  static constexpr auto save_preset = &Chorus::save_preset;
  static constexpr auto load_preset = &Chorus::load_preset;

  using EffectParts::EffectParts;
  ui::Element<Message> view() const;
};

using ChorusEditor = editor::EffectEditor<ChorusEditorMember>;

}  // namespace orvane::chorus
