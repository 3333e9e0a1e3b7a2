// The reverb's 23 parameters, its 22 mode names and its value texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/framework/param_spec.h"

namespace orvane::reverb {

enum ParamId : uint32_t {
  kReplace = 0,
  kBrightness = 1,
  kDetune = 2,
  kBigness = 3,
  kDryWet = 4,
  kChannels = 5,
  kPredelay = 6,    // ms
  kDecay = 7,       // s
  kSize = 8,        // %
  kAttack = 9,      // %
  kBassMult = 10,   // x
  kBassFreq = 11,   // Hz
  kHighShelf = 12,  // dB
  kHighFreq = 13,   // Hz
  kEarly = 14,      // %
  kLate = 15,       // %
  kRate = 16,       // Hz
  kDepth = 17,      // %
  kHighCut = 18,    // Hz
  kLowCut = 19,     // Hz
  kMode = 20,
  kColor = 21,
  kMixLock = 22,
  kParamCount = 23,
};

ParamTable reverb_param_table();

inline constexpr size_t kModeCount = 22;
extern const std::array<std::string_view, kModeCount> kModeNames;

// The mode a "Mode" value selects: round(v) clamped to 0..21 (NaN and
// negative values give 0).
size_t mode_index(double v);

// Value texts: "50.0 %", "Stereo", "12.50 ms", "4.00 s", "1.50 x", "700 Hz",
// "-24.0 dB", the mode name, "NOW", "Locked"; two decimals elsewhere.
std::string format_param_value(uint32_t id, double v);
// Typed texts: numbers with or without their unit, mode and choice names.
// Dry/Wet is shown as a percentage, so "30 %" (and "30") there is 0.3; the
// other percentages are stored as shown. Not clamped or snapped.
std::optional<double> parse_param_text(uint32_t id, std::string_view text);

}  // namespace orvane::reverb
