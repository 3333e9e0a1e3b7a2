#include "plugins/wah/params.h"

#include <array>

#include "common/framework/param_text.h"

namespace orvane::wah {

namespace {

using namespace value_format;

constexpr std::string_view kModeNames[] = {"Manual", "LFO", "Envelope"};
constexpr std::string_view kShapeNames[] = {"Sine", "Triangle", "Saw", "Square"};

constexpr std::array<ParamSpec, kParamCount> kParams = {{
    {"Mode", "Global", 0.0, 2.0, 0.0, 1.0, kParamEnum, kMode, choices(kModeNames)},
    {"Min Cutoff", "Filter", 50.0, 2000.0, 300.0, 1.0, kParamAutomatable, kMinCutoff, fixed(0, " Hz")},
    {"Max Cutoff", "Filter", 500.0, 10000.0, 3000.0, 1.0, kParamAutomatable, kMaxCutoff, fixed(0, " Hz")},
    {"Resonance", "Filter", 0.1, 10.0, 4.0, 0.1, kParamAutomatable, kResonance, fixed(1)},
    {"Position", "Global", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kPosition, percent(0)},
    {"LFO Rate", "LFO", 0.1, 20.0, 2.0, 0.1, kParamAutomatable, kLfoRate, fixed(1, " Hz")},
    {"LFO Depth", "LFO", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kLfoDepth, percent(0)},
    {"LFO Shape", "LFO", 0.0, 3.0, 0.0, 1.0, kParamEnum, kLfoShape, choices(kShapeNames)},
    {"Env Attack", "Envelope", 1.0, 500.0, 20.0, 1.0, kParamAutomatable, kEnvAttack, fixed(0, " ms")},
    {"Env Release", "Envelope", 10.0, 2000.0, 200.0, 1.0, kParamAutomatable, kEnvRelease, fixed(0, " ms")},
    {"Env Depth", "Envelope", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kEnvDepth, percent(0)},
    {"Dry/Wet", "Global", 0.0, 1.0, 1.0, 0.01, kParamAutomatable, kDryWet, percent(0)},
}};

}  // namespace

ParamTable param_table() { return kParams; }

std::string format_param_value(uint32_t id, double value) { return table_value_text(kParams, id, value); }

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  return table_text_value(kParams, id, text);
}

}  // namespace orvane::wah
