// The equalizer editor's messages: what its controls, its curve display and
// its timer hand to its update.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "editor/effect_editor.h"

namespace orvane::equalizer {

namespace msg {
// Sets a parameter to a value as one whole gesture (lists, wheel and
// Shift-drag steps of Q).
struct ChoiceSelected {
  uint16_t id = 0;
  float value = 0.0f;
};
struct BandMoved {
  uint32_t band = 0;
  float freq = 1000.0f;
  float gain = 0.0f;
};
// A middle drag on the focused bell: makes it dynamic and drags its gain.
struct BandDynamicsDragged {
  uint32_t band = 0;
  float threshold = 0.0f;
  float gain = 0.0f;
};
struct BandDynamicGainDragged {
  uint32_t band = 0;
  float gain = 0.0f;
};
struct BandReleased {
  uint32_t band = 0;
};
struct AddBand {
  float freq = 1000.0f;
  float gain = 0.0f;
};
struct SelectBand {
  uint32_t band = 0;
};
struct ToggleBandSelection {
  uint32_t band = 0;
};
struct CycleBandType {
  uint32_t band = 0;
};
struct ListenToggled {
  uint32_t band = 0;
};
struct ClearSelection {};
struct DeleteSelectedBands {};
struct TogglePre {};
struct TogglePost {};
struct ToggleFreeze {};
struct RangeChanged {
  float range = 12.0f;
};
struct TiltChanged {
  float tilt = 0.0f;
};
struct ToggleSketch {};
struct ClearSketch {};
struct SketchFinished {
  std::vector<std::pair<float, float>> points;  // (frequency Hz, gain dB)
};
struct CopyBands {};
struct PasteBands {};
struct MatchTargetSelected {
  uint32_t slot = 0;
};
struct ApplyMatch {};
struct ToggleInstances {};
struct InstanceSelected {
  uint32_t slot = 0;
};
// Nothing to change; the view is rebuilt as after every message.
struct Noop {};
}  // namespace msg

using EqMessage =
    std::variant<editor::Preset, editor::ParamChanged, msg::ChoiceSelected, msg::BandMoved, msg::BandDynamicsDragged,
                 msg::BandDynamicGainDragged, msg::BandReleased, editor::ToggleChanged, editor::ParamReleased,
                 msg::AddBand, msg::SelectBand, msg::ToggleBandSelection, msg::CycleBandType, msg::ListenToggled,
                 msg::ClearSelection, msg::DeleteSelectedBands, editor::ChannelModeToggled, msg::TogglePre,
                 msg::TogglePost, msg::ToggleFreeze, msg::RangeChanged, msg::TiltChanged, msg::ToggleSketch,
                 msg::ClearSketch, msg::SketchFinished, msg::CopyBands, msg::PasteBands, msg::MatchTargetSelected,
                 msg::ApplyMatch, msg::ToggleInstances, msg::InstanceSelected, msg::Noop, editor::Tick>;

}  // namespace orvane::equalizer
