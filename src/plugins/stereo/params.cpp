#include "plugins/stereo/params.h"

#include <array>
#include <cmath>

#include "common/base/numeric.h"
#include "common/framework/param_text.h"
#include "common/framework/value_text.h"

namespace orvane::stereo {

namespace {

using namespace value_format;

constexpr std::string_view kMonitorNames[] = {"Stereo", "Mono", "Side"};
constexpr std::string_view kSoloNames[] = {"Off", "On"};

// The texts are those of single-precision values, as the engine keeps them.
constexpr ValueFormat number(int decimals, std::string_view unit = {}) {
  return fixed(decimals, unit).in_single_precision();
}
constexpr ValueFormat kWhole = shortest(" %").in_single_precision();  // 0..100
constexpr ValueFormat kHertz = shortest(" Hz").in_single_precision();

constexpr std::array<ParamSpec, kParamCount> kTable = {{
    {"Volume", "Output", -24, 4, 0, 0.01, kParamAutomatable, kVolume, number(1, " dB")},
    {"Boost", "Gain", 0, 2, 1, 0.01, kParamAutomatable, kBoost, number(2, "x")},
    {"Low Gain", "Gain", 0, 100, 50, 1, kParamStepped, kLowGain, kWhole},
    {"Mid Gain", "Gain", 0, 100, 50, 1, kParamStepped, kMidGain, kWhole},
    {"High Gain", "Gain", 0, 100, 50, 1, kParamStepped, kHighGain, kWhole},
    {"Solo Low", "Output", 0, 1, 0, 1, kParamStepped, kSoloLow, choices(kSoloNames)},
    {"Solo Mid", "Output", 0, 1, 0, 1, kParamStepped, kSoloMid, choices(kSoloNames)},
    {"Solo High", "Output", 0, 1, 0, 1, kParamStepped, kSoloHigh, choices(kSoloNames)},
    {"X1", "Gain", 40, 1000, 400, 1, kParamStepped, kX1, kHertz},
    {"X2", "Gain", 1000, 18000, 4000, 1, kParamStepped, kX2, kHertz},
    {"Strength", "Delay", 1, 20, 10, 0.1, kParamAutomatable, kStrength, number(1)},
    // Its value's whole part names the mode; anything else is Stereo.
    {"Monitor Mode", "Output", 0, 2, 0, 1, kParamEnum, kMonitorMode},
    {"Low Delay", "Delay", 0, 100, 50, 1, kParamStepped, kLowDelay, kWhole},
    {"Mid Delay", "Delay", 0, 100, 50, 1, kParamStepped, kMidDelay, kWhole},
    {"High Delay", "Delay", 0, 100, 50, 1, kParamStepped, kHighDelay, kWhole},
    {"Density", "Character", 0, 1, 0.5, 0.01, kParamAutomatable, kDensity, number(2)},
    {"Focus", "Character", 0, 1, 0.5, 0.01, kParamAutomatable, kFocus, number(2)},
    {"Amount", "Character", 0, 1, 1, 0.01, kParamAutomatable, kAmount, number(2)},
}};

}  // namespace

ParamTable stereo_param_table() { return kTable; }

std::string format_param_value(uint32_t id, double value) {
  if (id == kMonitorMode) {
    const float v = static_cast<float>(value);
    const uint32_t n = std::isnan(v) ? 0 : saturating_cast<uint32_t>(std::trunc(v));
    return std::string(kMonitorNames[n == 1 || n == 2 ? n : 0]);
  }
  return table_value_text(kTable, id, value);
}

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  if (id == kMonitorMode) {
    if (auto i = parse_choice_name(text, kMonitorNames)) return static_cast<double>(*i);
    return parse_decimal(text, true);
  }
  return table_text_value(kTable, id, text);
}

}  // namespace orvane::stereo
