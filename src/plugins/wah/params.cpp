#include "plugins/wah/params.h"

#include <array>
#include <cmath>

#include "common/framework/value_text.h"

namespace orvane::wah {

namespace {

constexpr std::array<ParamSpec, kParamCount> kParams = {{
    {"Mode", "Global", 0.0, 2.0, 0.0, 1.0, kParamEnum, kMode},
    {"Min Cutoff", "Filter", 50.0, 2000.0, 300.0, 1.0, kParamAutomatable, kMinCutoff},
    {"Max Cutoff", "Filter", 500.0, 10000.0, 3000.0, 1.0, kParamAutomatable, kMaxCutoff},
    {"Resonance", "Filter", 0.1, 10.0, 4.0, 0.1, kParamAutomatable, kResonance},
    {"Position", "Global", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kPosition},
    {"LFO Rate", "LFO", 0.1, 20.0, 2.0, 0.1, kParamAutomatable, kLfoRate},
    {"LFO Depth", "LFO", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kLfoDepth},
    {"LFO Shape", "LFO", 0.0, 3.0, 0.0, 1.0, kParamEnum, kLfoShape},
    {"Env Attack", "Envelope", 1.0, 500.0, 20.0, 1.0, kParamAutomatable, kEnvAttack},
    {"Env Release", "Envelope", 10.0, 2000.0, 200.0, 1.0, kParamAutomatable, kEnvRelease},
    {"Env Depth", "Envelope", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kEnvDepth},
    {"Dry/Wet", "Global", 0.0, 1.0, 1.0, 0.01, kParamAutomatable, kDryWet},
}};

constexpr std::string_view kModeNames[] = {"Manual", "LFO", "Envelope"};
constexpr std::string_view kShapeNames[] = {"Sine", "Triangle", "Saw", "Square"};

// Adding 0 turns a stored -0 into 0, which reads "0%".
std::string percent(double value) { return format_fixed(value * 100.0 + 0.0, 0) + "%"; }

}  // namespace

ParamTable param_table() { return kParams; }

std::string format_param_value(uint32_t id, double value) {
  switch (id) {
    case kMode:
      return std::string(kModeNames[choice_index(value, 2)]);
    case kLfoShape:
      return std::string(kShapeNames[choice_index(value, 3)]);
    case kMinCutoff:
    case kMaxCutoff:
      return format_fixed(value, 0) + " Hz";
    case kResonance:
      return format_fixed(value, 1);
    case kLfoRate:
      return format_fixed(value, 1) + " Hz";
    case kEnvAttack:
    case kEnvRelease:
      return format_fixed(value, 0) + " ms";
    case kPosition:
    case kLfoDepth:
    case kEnvDepth:
    case kDryWet:
      return percent(value);
    default:
      return format_fixed(value, 2);
  }
}

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  switch (id) {
    case kMode:
      return parse_choice_text(text, kModeNames);
    case kLfoShape:
      return parse_choice_text(text, kShapeNames);
    case kMinCutoff:
    case kMaxCutoff:
    case kLfoRate:
      return parse_number_with_unit(text, "Hz");
    case kEnvAttack:
    case kEnvRelease:
      return parse_number_with_unit(text, "ms");
    case kPosition:
    case kLfoDepth:
    case kEnvDepth:
    case kDryWet:
      return parse_percent_text(text);
    default:
      return parse_number_with_unit(text, "");
  }
}

}  // namespace orvane::wah
