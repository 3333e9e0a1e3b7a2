// The chorus's four parameters and their texts for the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/framework/param_spec.h"

namespace orvane::chorus {

// Parameter ids (row i has id i).
inline constexpr uint32_t kModDepth = 0;  // ms of sweep either side of the centre delay
inline constexpr uint32_t kModRate = 1;   // Hz
inline constexpr uint32_t kDryWet = 2;    // 0 dry .. 1 wet
inline constexpr uint32_t kVoices = 3;    // delay taps, 2..16
inline constexpr uint32_t kParamCount = 4;

ParamTable param_table();

// "5.0 ms", "0.50 Hz", "30%", "8".
std::string format_param_value(uint32_t id, double value);

// The number the text denotes: white space trimmed, the unit of the row
// dropped, a trailing "%" divided by 100 (Dry/Wet); not clamped.
std::optional<double> parse_param_text(uint32_t id, std::string_view text);

}  // namespace orvane::chorus
