// The delay's six parameters, its note divisions and its value texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/framework/param_spec.h"

namespace orvane::delay {

enum ParamId : uint32_t {
  kTimeMode = 0,  // 0 milliseconds, 1 note division
  kTimeMs = 1,
  kTimeNote = 2,  // 0..1 in sixteen steps: the division index / 15
  kFeedback = 3,
  kDryWet = 4,
  kChannels = 5,
  kParamCount = 6,
};

ParamTable delay_param_table();

struct NoteDivision {
  std::string_view name;
  double quarter_notes;  // length in quarter notes
};
inline constexpr size_t kNoteDivisionCount = 16;
extern const std::array<NoteDivision, kNoteDivisionCount> kNoteDivisions;

// The division a "Time (note)" value selects: round(clamp(v, 0, 1) x 15),
// halves away from zero (NaN gives 0).
size_t note_division_index(double v);

// Tempo when the host gives none (no transport, or no tempo in it).
inline constexpr double kDefaultTempo = 120.0;
// The slowest tempo the delay lines are sized for: its longest division (a
// dotted whole, six quarter notes) lasts 12 s.
inline constexpr double kSlowestTempo = 30.0;
// The longest "Time (ms)".
inline constexpr double kLongestMs = 5000.0;

// Value texts shown to the host: "ms" / "Note", "375 ms", the division name,
// two decimals, "Mono" / "Stereo".
std::string format_param_value(uint32_t id, double v);
// Typed texts: numbers with their unit, division and choice names; Feedback
// and Dry/Wet also as percentages ("30 %" is 0.3). Not clamped or snapped.
std::optional<double> parse_param_text(uint32_t id, std::string_view text);

}  // namespace orvane::delay
