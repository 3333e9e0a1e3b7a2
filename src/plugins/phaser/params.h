// The phaser's seven parameters and their texts for the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/framework/param_spec.h"

namespace orvane::phaser {

// Parameter ids (row i has id i).
inline constexpr uint32_t kLfoRate = 0;   // Hz
inline constexpr uint32_t kLfoDepth = 1;  // 0..1 of the sweep range
inline constexpr uint32_t kManual = 2;    // 0..1: the sweep's centre
inline constexpr uint32_t kFeedback = 3;  // -0.98..0.98
inline constexpr uint32_t kFeedbackDelayOn = 4;
inline constexpr uint32_t kDelayTime = 5;  // ms
inline constexpr uint32_t kStages = 6;     // second-order all-pass sections, 1..12
inline constexpr uint32_t kParamCount = 7;

ParamTable param_table();

// "0.10 Hz", "0.50", "Off", "1.0 ms", "12".
std::string format_param_value(uint32_t id, double value);

// The number the text denotes: white space trimmed, the row's unit dropped,
// "On" and "Off" for the delay switch; not clamped.
std::optional<double> parse_param_text(uint32_t id, std::string_view text);

}  // namespace orvane::phaser
