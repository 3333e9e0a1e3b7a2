#include "plugins/flanger/params.h"

#include <array>
#include <span>

#include "common/framework/value_text.h"

namespace orvane::flanger {

namespace {

constexpr uint32_t kToggle = kParamStepped;
constexpr uint32_t kChoice = kParamEnum;

constexpr std::array<ParamSpec, kParamCount> kParams = {{
    {"Stereo", "Flanger", 0.0, 1.0, 1.0, 1.0, kToggle, kStereo},
    {"Rate", "Flanger", 0.01, 20.0, 0.25, 0.0, kParamAutomatable, kRate},
    {"Tempo", "Flanger", 20.0, 360.0, 120.0, 0.1, kParamAutomatable, kTempo},
    {"Tempo Sync", "Flanger", 0.0, 1.0, 0.0, 1.0, kToggle, kTempoSync},
    {"Time Mode", "Flanger", 0.0, 1.0, 0.0, 1.0, kToggle, kTimeMode},
    {"Time Fraction", "Flanger", 0.0, 9.0, 6.0, 1.0, kChoice, kTimeFraction},
    {"Crossfade", "Flanger", 0.0, 100.0, 0.0, 1.0, kParamAutomatable, kCrossfade},
    {"Crossfade Type", "Flanger", 0.0, 1.0, 0.0, 1.0, kChoice, kCrossfadeType},
    {"LFO Type", "Flanger", 0.0, 13.0, 0.0, 1.0, kChoice, kLfoType},
    {"LFO Period", "Flanger", 0.0, 2.0, 0.0, 1.0, kChoice, kLfoPeriod},
    {"LFO2 Type", "Flanger", 0.0, 14.0, 0.0, 1.0, kChoice, kLfo2Type},
    {"LFO2 Period", "Flanger", 0.0, 2.0, 0.0, 1.0, kChoice, kLfo2Period},
    {"Initial Phase", "Flanger", 0.0, 360.0, 0.0, 1.0, kParamAutomatable, kInitialPhase},
    {"Phase Diff L/R", "Flanger", 0.0, 360.0, 0.0, 1.0, kParamAutomatable, kPhaseDiff},
    {"Reset Phase", "Flanger", 0.0, 1.0, 0.0, 1.0, kToggle, kResetPhase},
    {"Mid/Side", "Flanger", 0.0, 1.0, 0.0, 1.0, kToggle, kMidSide},
    {"Min Depth", "Flanger", 0.0, kMaxMinDepthMs, 1.0, 0.01, kParamAutomatable, kMinDepth},
    {"Depth", "Flanger", 0.0, kMaxDepthMs, 2.0, 0.01, kParamAutomatable, kDepth},
    {"Signal Phase", "Flanger", 0.0, 1.0, 0.0, 1.0, kToggle, kSignalPhase},
    {"Feedback On", "Flanger", 0.0, 1.0, 0.0, 1.0, kToggle, kFeedbackOn},
    {"Feedback Gain", "Flanger", 0.0, 0.95, 0.5, 0.01, kParamAutomatable, kFeedbackGain},
    {"Feedback Drive", "Flanger", 0.0, 1.0, 0.0, 0.01, kParamAutomatable, kFeedbackDrive},
    {"Feedback Delay", "Flanger", 0.0, kMaxFeedbackDelayMs, 0.0, 0.01, kParamAutomatable, kFeedbackDelay},
    {"Feedback Phase", "Flanger", 0.0, 1.0, 0.0, 1.0, kToggle, kFeedbackPhase},
    {"Input Gain", "Flanger", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, kInputGain},
    {"Dry/Wet", "Flanger", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kDryWet},
    {"Output Gain", "Flanger", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, kOutputGain},
}};

constexpr std::string_view kSwitchNames[] = {"Off", "On"};
constexpr std::string_view kFractionNames[] = {"1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8"};
constexpr std::string_view kCrossfadeTypeNames[] = {"Const power", "Linear"};
constexpr std::string_view kLfoNames[] = {
    "Triangular",  "Sine",       "Stepped Sine",        "Cubic",    "Stepped Cubic",
    "Parabolic",   "Reverse Parabolic", "Logarithmic", "Reverse Logarithmic", "Square Root",
    "Reverse Square Root", "Circular", "Reverse Circular", "Off",
};
constexpr std::string_view kLfo2Names[] = {
    "Same",        "Triangular", "Sine",       "Stepped Sine",        "Cubic",    "Stepped Cubic",
    "Parabolic",   "Reverse Parabolic", "Logarithmic", "Reverse Logarithmic", "Square Root",
    "Reverse Square Root", "Circular", "Reverse Circular", "Off",
};
constexpr std::string_view kPeriodNames[] = {"Full", "First", "Last"};

constexpr std::string_view kDegree = "\xC2\xB0";

bool is_toggle(uint32_t id) { return option_names(id).data() == kSwitchNames; }

}  // namespace

std::span<const std::string_view> option_names(uint32_t id) {
  switch (id) {
    case kStereo:
    case kTempoSync:
    case kTimeMode:
    case kResetPhase:
    case kMidSide:
    case kSignalPhase:
    case kFeedbackOn:
    case kFeedbackPhase:
      return kSwitchNames;
    case kTimeFraction:
      return kFractionNames;
    case kCrossfadeType:
      return kCrossfadeTypeNames;
    case kLfoType:
      return kLfoNames;
    case kLfo2Type:
      return kLfo2Names;
    case kLfoPeriod:
    case kLfo2Period:
      return kPeriodNames;
    default:
      return {};
  }
}

ParamTable param_table() { return kParams; }

double time_fraction_bars(double value) {
  constexpr double kBars[] = {1.0 / 64, 1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1.0, 2.0, 4.0, 8.0};
  return kBars[choice_index(value, 9)];
}

std::string format_param_value(uint32_t id, double value) {
  // The texts show the value as the engine keeps it: in single precision.
  const double v = static_cast<float>(value);
  if (is_toggle(id)) return std::string(kSwitchNames[value >= 0.5 ? 1 : 0]);
  if (const auto names = option_names(id); !names.empty())
    return std::string(names[choice_index(value, static_cast<uint32_t>(names.size() - 1))]);
  switch (id) {
    case kRate:
      return format_fixed(v, 2) + " Hz";
    case kTempo:
      return format_fixed(v, 0) + " BPM";
    case kCrossfade:
      return format_fixed(v, 0) + "%";
    case kInitialPhase:
    case kPhaseDiff:
      return format_fixed(v, 0) + std::string(kDegree);
    case kMinDepth:
    case kDepth:
    case kFeedbackDelay:
      return format_fixed(v, 2) + " ms";
    case kDryWet:
      return format_fixed(v * 100.0 + 0.0, 0) + "%";
    case kInputGain:
    case kOutputGain:
      return format_fixed(v, 1) + " dB";
    default:
      return format_fixed(v, 2);
  }
}

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  if (const auto names = option_names(id); !names.empty()) return parse_choice_text(text, names);
  switch (id) {
    case kRate:
      return parse_number_with_unit(text, "Hz");
    case kTempo:
      return parse_number_with_unit(text, "BPM");
    case kCrossfade:
      return parse_number_with_unit(text, "%");
    case kInitialPhase:
    case kPhaseDiff:
      return parse_number_with_unit(text, kDegree);
    case kMinDepth:
    case kDepth:
    case kFeedbackDelay:
      return parse_number_with_unit(text, "ms");
    case kDryWet:
      return parse_percent_text(text);
    case kInputGain:
    case kOutputGain:
      return parse_number_with_unit(text, "dB");
    default:
      return parse_number_with_unit(text, "");
  }
}

}  // namespace orvane::flanger
