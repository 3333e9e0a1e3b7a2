// The vocoder's editor: the preset row over Shift and Dry/Wet, centred in the
// window; it redraws at every frame the engine asks for.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "plugins/vocoder/editor/install.h"
#include "editor/compact_editor.h"
#include "plugins/vocoder/plugin.h"

namespace orvane::vocoder {

struct VocoderEditorMember {
  using Shared = VocoderShared;
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* title = kPluginTitle;
  static constexpr bool ticks = true;
  static constexpr editor::CompactLayout layout{20.0f, true, 8.0f, 8, true};
  // The rows' ranges in steps of 0.01. Dry/Wet reads as a whole percentage
  // ("26%"), where the host's text keeps every digit ("25.5%").
  static constexpr std::array<editor::CompactKnob, 2> knobs{{
      {kSpectralShift, "Shift", editor::KnobTravel::Row, 0.01f},
      {kDryWet, "Dry/Wet", editor::KnobTravel::Row, 0.01f},
  }};
  static constexpr auto save_preset = &vocoder::save_preset;
  static constexpr auto load_preset = &vocoder::load_preset;
};

using VocoderEditor = editor::CompactEditor<VocoderEditorMember>;

}  // namespace orvane::vocoder
