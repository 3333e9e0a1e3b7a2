// The modeler's 14 parameters and their value texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/framework/param_spec.h"

namespace orvane::modeler {

enum ModelerParam : uint16_t {
  kInput = 0,
  kThreshold = 1,
  kBass = 2,
  kMiddle = 3,
  kTreble = 4,
  kOutput = 5,
  kNoiseGateActive = 6,
  kToneStack = 7,
  kIrToggle = 8,
  kCalibrateInput = 9,
  kInputCalibrationLevel = 10,
  kOutputMode = 11,
  kBassMode = 12,
  kTrebleMode = 13,
};
inline constexpr uint32_t kModelerParamCount = 14;

ParamTable modeler_param_table();

std::string modeler_value_to_text(uint32_t id, double value);
// The text as typed (no trimming, no unit). Switches take only their six
// words; modes take their names or a number; the rest a number. Non-finite
// numbers ("nan", "inf") are refused: they would reach the host as values.
std::optional<double> modeler_text_to_value(uint32_t id, std::string_view text);

}  // namespace orvane::modeler
