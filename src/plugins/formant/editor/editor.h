// The formant filter's editor: the preset row over Vowel, Sharpness and Gain,
// centred in the window; it redraws at every frame the engine asks for.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "plugins/formant/editor/install.h"
#include "editor/compact_editor.h"
#include "plugins/formant/plugin.h"

namespace orvane::formant {

struct FormantEditorMember {
  using Shared = FormantShared;
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* title = kPluginTitle;
  static constexpr bool ticks = true;
  static constexpr editor::CompactLayout layout{20.0f, true, 8.0f, 8, true};
  // The rows' own ranges and steps.
  static constexpr std::array<editor::CompactKnob, 3> knobs{{
      {kVowel, "Vowel", editor::KnobTravel::Row, 0.0f},
      {kSharpness, "Sharpness", editor::KnobTravel::Row, 0.0f},
      {kOutputGain, "Gain", editor::KnobTravel::Row, 0.0f},
  }};
  static constexpr auto save_preset = &formant::save_preset;
  static constexpr auto load_preset = &formant::load_preset;
};

using FormantEditor = editor::CompactEditor<FormantEditorMember>;

}  // namespace orvane::formant
