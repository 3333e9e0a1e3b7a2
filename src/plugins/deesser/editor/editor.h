// The de-esser's editor: the preset row over one row of five knobs.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "plugins/deesser/editor/install.h"
#include "editor/compact_editor.h"
#include "plugins/deesser/params.h"
#include "plugins/deesser/shared_state.h"
#include "plugins/deesser/plugin.h"

namespace orvane::deesser {

struct DeesserEditorMember {
  using Shared = DeesserShared;
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* title = kPluginTitle;
  static constexpr bool ticks = false;
  static constexpr editor::CompactLayout layout{24.0f, false, 16.0f, 8};
  // Every knob travels 0..1; Monitor in whole steps, so it is either off or on.
  static constexpr std::array<editor::CompactKnob, kParamCount> knobs{{
      {kIntensity, "Intensity", editor::KnobTravel::Unit, 0.01f},
      {kSharpness, "Sharpness", editor::KnobTravel::Unit, 0.01f},
      {kDepth, "Depth", editor::KnobTravel::Unit, 0.01f},
      {kFilter, "Filter", editor::KnobTravel::Unit, 0.01f},
      {kMonitor, "Monitor", editor::KnobTravel::Unit, 1.0f},
  }};
  static constexpr auto save_preset = &deesser::save_preset;
  static constexpr auto load_preset = &deesser::load_preset;
};

using DeesserEditor = editor::CompactEditor<DeesserEditorMember>;

}  // namespace orvane::deesser
