// The wah's editor: the preset row over twelve knobs, one per parameter, in
// four rows of three (global, filter, LFO, envelope), all shown in every mode.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "plugins/wah/editor/install.h"
#include "editor/effect_skeleton.h"
#include "plugins/wah/plugin.h"
#include "plugins/wah/processor.h"

namespace orvane::wah {

struct WahEditorMember : editor::EffectParts<WahShared> {
  using Message = std::variant<editor::ParamChanged, editor::ParamReleased, editor::Preset>;
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* title = kPluginTitle;
  static constexpr bool ticks = false;
  static constexpr auto save_preset = &Wah::save_preset;
  static constexpr auto load_preset = &Wah::load_preset;

  using EffectParts::EffectParts;
  ui::Element<Message> view() const;

 protected:
  // The Mode and Shape knobs click through named steps: a whole gesture at
  // each move onto another step; every other knob is dragged as usual.
  void on(const editor::ParamChanged& m);
};

using WahEditor = editor::EffectEditor<WahEditorMember>;

}  // namespace orvane::wah
