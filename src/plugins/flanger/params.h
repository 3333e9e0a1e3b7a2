// The flanger's 27 parameters and their texts for the host.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/framework/param_spec.h"

namespace orvane::flanger {

// Parameter ids (row i has id i).
inline constexpr uint32_t kStereo = 0;          // toggle: two channels (on) or one
inline constexpr uint32_t kRate = 1;            // Hz, continuous
inline constexpr uint32_t kTempo = 2;           // BPM, used in tempo mode without the transport
inline constexpr uint32_t kTempoSync = 3;       // toggle: the host transport's tempo
inline constexpr uint32_t kTimeMode = 4;        // toggle: the period is a fraction of a bar
inline constexpr uint32_t kTimeFraction = 5;    // choice: 1/64 .. 8 bars
inline constexpr uint32_t kCrossfade = 6;       // % of the cycle around the jump
inline constexpr uint32_t kCrossfadeType = 7;   // choice: constant power, linear
inline constexpr uint32_t kLfoType = 8;         // choice: 13 shapes, then "Off"
inline constexpr uint32_t kLfoPeriod = 9;       // choice: Full, First, Last
inline constexpr uint32_t kLfo2Type = 10;       // choice: "Same", 13 shapes, "Off"
inline constexpr uint32_t kLfo2Period = 11;     // choice: Full, First, Last
inline constexpr uint32_t kInitialPhase = 12;   // degrees
inline constexpr uint32_t kPhaseDiff = 13;      // degrees, the right channel's LFO ahead of the left
inline constexpr uint32_t kResetPhase = 14;     // momentary toggle
inline constexpr uint32_t kMidSide = 15;        // toggle
inline constexpr uint32_t kMinDepth = 16;       // ms, the shortest delay
inline constexpr uint32_t kDepth = 17;          // ms, the sweep above it
inline constexpr uint32_t kSignalPhase = 18;    // toggle: the delayed signal inverted
inline constexpr uint32_t kFeedbackOn = 19;     // toggle
inline constexpr uint32_t kFeedbackGain = 20;   // 0..0.95
inline constexpr uint32_t kFeedbackDrive = 21;  // 0..1
inline constexpr uint32_t kFeedbackDelay = 22;  // ms added to the feedback read
inline constexpr uint32_t kFeedbackPhase = 23;  // toggle: the feedback inverted
inline constexpr uint32_t kInputGain = 24;      // dB
inline constexpr uint32_t kDryWet = 25;         // 0 dry .. 1 wet
inline constexpr uint32_t kOutputGain = 26;     // dB
inline constexpr uint32_t kParamCount = 27;

inline constexpr double kMaxMinDepthMs = 10.0;
inline constexpr double kMaxDepthMs = 10.0;
inline constexpr double kMaxFeedbackDelayMs = 10.0;

// "Off" of "LFO Type", "Same" and "Off" of "LFO2 Type".
inline constexpr uint32_t kLfoOff = 13;
inline constexpr uint32_t kLfo2Same = 0;
inline constexpr uint32_t kLfo2Off = 14;

ParamTable param_table();

// The option names of a choice or toggle row, index i standing for value i
// ("Off"/"On" for the toggles); empty for the other rows.
std::span<const std::string_view> option_names(uint32_t id);

// The bars of a "Time Fraction" value: 1/64, 1/32, ... 1, 2, 4, 8.
double time_fraction_bars(double value);

// "0.25 Hz", "120 BPM", "25%", "90°", "2.00 ms", "50%", "0.0 dB", "0.50",
// the option names of the choices, "On"/"Off" of the toggles.
std::string format_param_value(uint32_t id, double value);

// The number the text denotes: white space trimmed, the row's unit dropped, a
// trailing "%" divided by 100 on Dry/Wet, option names of the choice and
// toggle rows; not clamped.
std::optional<double> parse_param_text(uint32_t id, std::string_view text);

}  // namespace orvane::flanger
