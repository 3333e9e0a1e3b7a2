// The stereo processor's 18 parameters and their value texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/framework/param_spec.h"

namespace orvane::stereo {

enum ParamId : uint32_t {
  kVolume = 0,  // dB
  kBoost = 1,
  kLowGain = 2,  // side gain per band: 50 unchanged, 0 mono, 100 double
  kMidGain = 3,
  kHighGain = 4,
  kSoloLow = 5,
  kSoloMid = 6,
  kSoloHigh = 7,
  kX1 = 8,            // Hz
  kX2 = 9,            // Hz
  kStrength = 10,     // ms
  kMonitorMode = 11,  // 0 stereo, 1 mono, 2 side
  kLowDelay = 12,     // inter-channel delay per band: 50 none
  kMidDelay = 13,
  kHighDelay = 14,
  kDensity = 15,
  kFocus = 16,
  kAmount = 17,
  kParamCount = 18,
};

ParamTable stereo_param_table();

// "0.0 dB", "1.00x", "50 %", "On", "400 Hz", "10.0", "Stereo", "0.50".
std::string format_param_value(uint32_t id, double v);
// Numbers with or without their unit, "On"/"Off", monitor names. Not
// clamped or snapped.
std::optional<double> parse_param_text(uint32_t id, std::string_view text);

}  // namespace orvane::stereo
