// The drum sampler's 26 parameters: their table (row i carries id i), the
// clamp every write path applies, and the texts hosts show and parse.
//
// Values live in the framework's ParamStore (relaxed atomics). Each writer
// also moves the shared state's change counter, which tells the audio thread
// to copy the engine-side values into the engine's settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/framework/param_spec.h"

namespace orvane::drums {

inline constexpr uint32_t kParamCount = 26;

inline constexpr uint32_t kMasterGain = 0;
inline constexpr uint32_t kEnableResampling = 1;
inline constexpr uint32_t kMinVelocity = 2;
inline constexpr uint32_t kMaxVelocity = 3;
inline constexpr uint32_t kResampleQuality = 4;
inline constexpr uint32_t kHumanizeAmount = 5;
inline constexpr uint32_t kRoundRobinMix = 6;
inline constexpr uint32_t kBleedAmount = 7;
inline constexpr uint32_t kLimiterThreshold = 8;
inline constexpr uint32_t kNormalizeSamples = 9;
inline constexpr uint32_t kRandomSeed = 10;
inline constexpr uint32_t kVoiceLimitMax = 11;
inline constexpr uint32_t kVoiceLimitRampdown = 12;
inline constexpr uint32_t kBypass = 13;
inline constexpr uint32_t kBalanceFirst = 14;  // 14 to 21: output ports 0 to 7
inline constexpr uint32_t kTomPanFirst = 22;   // 22 to 25: toms 1 to 4

// The table, in id order.
ParamTable drums_param_table();

// The value a write path keeps for `value` of row `id` (ids above 25 use row
// 25): held to the row's range, stepped rows rounded to whole numbers (halves
// away from zero). Callers refuse non-finite values before this.
double clamp_drum_param(uint32_t id, double value);

// "On"/"Off" for the switches (ids 1, 9, 13), else two decimals, no unit.
std::string format_drum_param(uint32_t id, double value);

// Switches take 0, 1, on, off, true, false (ASCII case ignored); the other rows
// a whole decimal number without blanks. Non-finite numbers are refused (a
// value the host stores from this must read back from a saved state).
// Not clamped.
std::optional<double> parse_drum_param(uint32_t id, std::string_view text);

}  // namespace orvane::drums
