// The saturator's editor: the preset row over two rows of knobs, the Triode
// and Class AB stages, then Class B and Dry/Wet.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "plugins/saturator/editor/install.h"
#include "editor/compact_editor.h"
#include "plugins/saturator/plugin.h"

namespace orvane::saturator {

struct SaturatorEditorMember {
  using Shared = SaturatorShared;
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* title = kPluginTitle;
  static constexpr bool ticks = false;
  static constexpr editor::CompactLayout layout{24.0f, false, 16.0f, 2};
  static constexpr std::array<editor::CompactKnob, kParamCount> knobs{{
      {kTriode, "Triode", editor::KnobTravel::Unit, 0.01f},
      {kClassAb, "Class AB", editor::KnobTravel::Unit, 0.01f},
      {kClassB, "Class B", editor::KnobTravel::Unit, 0.01f},
      {kDryWet, "Dry/Wet", editor::KnobTravel::Unit, 0.01f},
  }};
  static constexpr auto save_preset = &saturator::save_preset;
  static constexpr auto load_preset = &saturator::load_preset;
};

using SaturatorEditor = editor::CompactEditor<SaturatorEditorMember>;

}  // namespace orvane::saturator
