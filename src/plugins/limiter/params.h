// The limiter's thirteen parameters: their table (row i carries id i), the
// ids the engine reads, and the texts hosts show and parse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/framework/param_spec.h"

namespace orvane::limiter {

inline constexpr uint32_t kParamCount = 13;

inline constexpr uint32_t kGain = 0;
inline constexpr uint32_t kCeiling = 1;
inline constexpr uint32_t kLookahead = 2;
inline constexpr uint32_t kAttack = 3;
inline constexpr uint32_t kRelease = 4;
inline constexpr uint32_t kLinkTransients = 5;
inline constexpr uint32_t kLinkRelease = 6;
inline constexpr uint32_t kChannels = 7;
inline constexpr uint32_t kOutputVolume = 8;
inline constexpr uint32_t kMode = 9;       // one value: the discrete reduction windows
inline constexpr uint32_t kEnvelope = 10;  // one value: the raised-cosine window shape
inline constexpr uint32_t kWindow = 11;
inline constexpr uint32_t kTruePeak = 12;

// The table, in id order.
ParamTable limiter_param_table();

// The text of a value of parameter id (below 13): the number as its row's
// format writes it ("-3.0 dB", "250.0 ms", "25%"), or a choice name. Any
// value, NaN and the infinities included ("NaN dB", "inf ms").
std::string format_param_value(uint32_t id, double value);

// The value a typed text stands for: Unicode white space trimmed, the row's
// unit suffixes (exact letter case) and choice names (any ASCII case)
// accepted. Neither clamped nor snapped to the step.
std::optional<double> parse_param_text(uint32_t id, std::string_view text);

}  // namespace orvane::limiter
