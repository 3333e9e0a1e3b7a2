#include "plugins/flanger/params.h"

#include <array>
#include <span>

#include "common/framework/param_text.h"
#include "common/framework/value_text.h"

namespace orvane::flanger {

namespace {

using namespace value_format;

constexpr uint32_t kToggle = kParamStepped;
constexpr uint32_t kChoice = kParamEnum;

constexpr std::string_view kSwitchNames[] = {"Off", "On"};
constexpr std::string_view kFractionNames[] = {"1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8"};
constexpr std::string_view kCrossfadeTypeNames[] = {"Const power", "Linear"};
constexpr std::string_view kLfoNames[] = {
    "Triangular",        "Sine",        "Stepped Sine",        "Cubic",       "Stepped Cubic",       "Parabolic",
    "Reverse Parabolic", "Logarithmic", "Reverse Logarithmic", "Square Root", "Reverse Square Root", "Circular",
    "Reverse Circular",  "Off",
};
constexpr std::string_view kLfo2Names[] = {
    "Same",      "Triangular",        "Sine",        "Stepped Sine",        "Cubic",       "Stepped Cubic",
    "Parabolic", "Reverse Parabolic", "Logarithmic", "Reverse Logarithmic", "Square Root", "Reverse Square Root",
    "Circular",  "Reverse Circular",  "Off",
};
constexpr std::string_view kPeriodNames[] = {"Full", "First", "Last"};

// The texts show the value as the engine keeps it: in single precision.
constexpr ValueFormat number(int decimals, std::string_view unit = {}) {
  return fixed(decimals, unit).in_single_precision();
}
constexpr ValueFormat kToggleText = choices(kSwitchNames);
constexpr std::string_view kDegree = "\xC2\xB0";

constexpr std::array<ParamSpec, kParamCount> kParams = {{
    {"Stereo", "Flanger", 0.0, 1.0, 1.0, 1.0, kToggle, kStereo, kToggleText},
    {"Rate", "Flanger", 0.01, 20.0, 0.25, 0.0, kParamAutomatable, kRate, number(2, " Hz")},
    {"Tempo", "Flanger", 20.0, 360.0, 120.0, 0.1, kParamAutomatable, kTempo, number(0, " BPM")},
    {"Tempo Sync", "Flanger", 0.0, 1.0, 0.0, 1.0, kToggle, kTempoSync, kToggleText},
    {"Time Mode", "Flanger", 0.0, 1.0, 0.0, 1.0, kToggle, kTimeMode, kToggleText},
    {"Time Fraction", "Flanger", 0.0, 9.0, 6.0, 1.0, kChoice, kTimeFraction, choices(kFractionNames)},
    {"Crossfade", "Flanger", 0.0, 100.0, 0.0, 1.0, kParamAutomatable, kCrossfade, number(0, "%")},
    {"Crossfade Type", "Flanger", 0.0, 1.0, 0.0, 1.0, kChoice, kCrossfadeType, choices(kCrossfadeTypeNames)},
    {"LFO Type", "Flanger", 0.0, 13.0, 0.0, 1.0, kChoice, kLfoType, choices(kLfoNames)},
    {"LFO Period", "Flanger", 0.0, 2.0, 0.0, 1.0, kChoice, kLfoPeriod, choices(kPeriodNames)},
    {"LFO2 Type", "Flanger", 0.0, 14.0, 0.0, 1.0, kChoice, kLfo2Type, choices(kLfo2Names)},
    {"LFO2 Period", "Flanger", 0.0, 2.0, 0.0, 1.0, kChoice, kLfo2Period, choices(kPeriodNames)},
    {"Initial Phase", "Flanger", 0.0, 360.0, 0.0, 1.0, kParamAutomatable, kInitialPhase, number(0, kDegree)},
    {"Phase Diff L/R", "Flanger", 0.0, 360.0, 0.0, 1.0, kParamAutomatable, kPhaseDiff, number(0, kDegree)},
    {"Reset Phase", "Flanger", 0.0, 1.0, 0.0, 1.0, kToggle, kResetPhase, kToggleText},
    {"Mid/Side", "Flanger", 0.0, 1.0, 0.0, 1.0, kToggle, kMidSide, kToggleText},
    {"Min Depth", "Flanger", 0.0, kMaxMinDepthMs, 1.0, 0.01, kParamAutomatable, kMinDepth, number(2, " ms")},
    {"Depth", "Flanger", 0.0, kMaxDepthMs, 2.0, 0.01, kParamAutomatable, kDepth, number(2, " ms")},
    {"Signal Phase", "Flanger", 0.0, 1.0, 0.0, 1.0, kToggle, kSignalPhase, kToggleText},
    {"Feedback On", "Flanger", 0.0, 1.0, 0.0, 1.0, kToggle, kFeedbackOn, kToggleText},
    {"Feedback Gain", "Flanger", 0.0, 0.95, 0.5, 0.01, kParamAutomatable, kFeedbackGain, number(2)},
    {"Feedback Drive", "Flanger", 0.0, 1.0, 0.0, 0.01, kParamAutomatable, kFeedbackDrive, number(2)},
    {"Feedback Delay", "Flanger", 0.0, kMaxFeedbackDelayMs, 0.0, 0.01, kParamAutomatable, kFeedbackDelay,
     number(2, " ms")},
    {"Feedback Phase", "Flanger", 0.0, 1.0, 0.0, 1.0, kToggle, kFeedbackPhase, kToggleText},
    {"Input Gain", "Flanger", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, kInputGain, number(1, " dB")},
    {"Dry/Wet", "Flanger", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kDryWet, percent(0).in_single_precision()},
    {"Output Gain", "Flanger", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, kOutputGain, number(1, " dB")},
}};

}  // namespace

std::span<const std::string_view> option_names(uint32_t id) {
  const ParamSpec* spec = find_param_row(kParams, id);
  if (spec == nullptr || spec->format.kind != ValueKind::Choice) return {};
  return spec->format.names;
}

ParamTable param_table() { return kParams; }

double time_fraction_bars(double value) {
  constexpr double kBars[] = {1.0 / 64, 1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1.0, 2.0, 4.0, 8.0};
  return kBars[choice_index(value, 9)];
}

std::string format_param_value(uint32_t id, double value) { return table_value_text(kParams, id, value); }

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  return table_text_value(kParams, id, text);
}

}  // namespace orvane::flanger
