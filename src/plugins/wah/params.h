// The wah's twelve parameters and their texts for the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/framework/param_spec.h"

namespace orvane::wah {

// Parameter ids (row i has id i).
inline constexpr uint32_t kMode = 0;        // 0 Manual, 1 LFO, 2 Envelope
inline constexpr uint32_t kMinCutoff = 1;   // Hz: the filter at Position 0
inline constexpr uint32_t kMaxCutoff = 2;   // Hz: the filter at Position 1
inline constexpr uint32_t kResonance = 3;   // Q
inline constexpr uint32_t kPosition = 4;    // 0..1, the pedal
inline constexpr uint32_t kLfoRate = 5;     // Hz
inline constexpr uint32_t kLfoDepth = 6;    // 0..1
inline constexpr uint32_t kLfoShape = 7;    // 0 Sine, 1 Triangle, 2 Saw, 3 Square
inline constexpr uint32_t kEnvAttack = 8;   // ms
inline constexpr uint32_t kEnvRelease = 9;  // ms
inline constexpr uint32_t kEnvDepth = 10;   // 0..1
inline constexpr uint32_t kDryWet = 11;     // 0 dry .. 1 wet
inline constexpr uint32_t kParamCount = 12;

inline constexpr uint32_t kModeManual = 0;
inline constexpr uint32_t kModeLfo = 1;
inline constexpr uint32_t kModeEnvelope = 2;

ParamTable param_table();

// "Envelope", "300 Hz", "4.0", "50%", "2.0 Hz", "Square", "20 ms".
std::string format_param_value(uint32_t id, double value);

// The number the text denotes: white space trimmed, the row's unit dropped, a
// trailing "%" divided by 100 on the percentage rows, the names of the
// choice rows; not clamped.
std::optional<double> parse_param_text(uint32_t id, std::string_view text);

}  // namespace orvane::wah
