#include "plugins/stereo/params.h"

#include <array>
#include <cmath>

#include "common/base/numeric.h"
#include "common/framework/value_text.h"

namespace orvane::stereo {

namespace {

constexpr std::array<ParamSpec, kParamCount> kTable = {{
    {"Volume", "Output", -24, 4, 0, 0.01, kParamAutomatable, kVolume},
    {"Boost", "Gain", 0, 2, 1, 0.01, kParamAutomatable, kBoost},
    {"Low Gain", "Gain", 0, 100, 50, 1, kParamStepped, kLowGain},
    {"Mid Gain", "Gain", 0, 100, 50, 1, kParamStepped, kMidGain},
    {"High Gain", "Gain", 0, 100, 50, 1, kParamStepped, kHighGain},
    {"Solo Low", "Output", 0, 1, 0, 1, kParamStepped, kSoloLow},
    {"Solo Mid", "Output", 0, 1, 0, 1, kParamStepped, kSoloMid},
    {"Solo High", "Output", 0, 1, 0, 1, kParamStepped, kSoloHigh},
    {"X1", "Gain", 40, 1000, 400, 1, kParamStepped, kX1},
    {"X2", "Gain", 1000, 18000, 4000, 1, kParamStepped, kX2},
    {"Strength", "Delay", 1, 20, 10, 0.1, kParamAutomatable, kStrength},
    {"Monitor Mode", "Output", 0, 2, 0, 1, kParamEnum, kMonitorMode},
    {"Low Delay", "Delay", 0, 100, 50, 1, kParamStepped, kLowDelay},
    {"Mid Delay", "Delay", 0, 100, 50, 1, kParamStepped, kMidDelay},
    {"High Delay", "Delay", 0, 100, 50, 1, kParamStepped, kHighDelay},
    {"Density", "Character", 0, 1, 0.5, 0.01, kParamAutomatable, kDensity},
    {"Focus", "Character", 0, 1, 0.5, 0.01, kParamAutomatable, kFocus},
    {"Amount", "Character", 0, 1, 1, 0.01, kParamAutomatable, kAmount},
}};

constexpr std::string_view kMonitorNames[] = {"Stereo", "Mono", "Side"};
constexpr std::string_view kSoloNames[] = {"Off", "On"};

}  // namespace

ParamTable stereo_param_table() { return kTable; }

std::string format_param_value(uint32_t id, double value) {
  // The texts are those of single-precision values, as an editor shows them.
  const float v = static_cast<float>(value);
  switch (id) {
    case kVolume:
      return format_fixed(v, 1) + " dB";
    case kBoost:
      return format_fixed(v, 2) + "x";
    case kLowGain:
    case kMidGain:
    case kHighGain:
    case kLowDelay:
    case kMidDelay:
    case kHighDelay:
      return format_shortest(v) + " %";
    case kSoloLow:
    case kSoloMid:
    case kSoloHigh:
      return std::string(kSoloNames[v >= 0.5f ? 1 : 0]);
    case kX1:
    case kX2:
      return format_shortest(v) + " Hz";
    case kStrength:
      return format_fixed(v, 1);
    case kMonitorMode: {
      const uint32_t n = std::isnan(v) ? 0 : saturating_cast<uint32_t>(std::trunc(v));
      return std::string(kMonitorNames[n == 1 || n == 2 ? n : 0]);
    }
    default:
      return format_fixed(v, 2);
  }
}

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  switch (id) {
    case kVolume:
      return parse_decimal_with_unit(text, "dB");
    case kBoost:
      return parse_decimal_with_unit(text, "x");
    case kLowGain:
    case kMidGain:
    case kHighGain:
    case kLowDelay:
    case kMidDelay:
    case kHighDelay:
      return parse_decimal_with_unit(text, "%");
    case kSoloLow:
    case kSoloMid:
    case kSoloHigh:
      if (auto i = parse_choice_name(text, kSoloNames)) return static_cast<double>(*i);
      return parse_decimal(text, true);
    case kX1:
    case kX2:
      return parse_decimal_with_unit(text, "Hz");
    case kMonitorMode:
      if (auto i = parse_choice_name(text, kMonitorNames)) return static_cast<double>(*i);
      return parse_decimal(text, true);
    default:
      return parse_decimal(text, true);
  }
}

}  // namespace orvane::stereo
