#include "plugins/phaser/params.h"

#include <array>

#include "common/framework/param_text.h"

namespace orvane::phaser {

namespace {

using namespace value_format;

constexpr std::string_view kSwitchNames[] = {"Off", "On"};

constexpr std::array<ParamSpec, kParamCount> kParams = {{
    {"LFO Rate (Hz)", "Phaser", 0.01, 2.0, 0.1, 0.01, kParamAutomatable, kLfoRate, fixed(2, " Hz")},
    {"LFO Depth", "Phaser", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kLfoDepth, fixed(2)},
    {"Manual (Center)", "Phaser", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kManual, fixed(2)},
    {"Feedback", "Phaser", -0.98, 0.98, 0.0, 0.01, kParamAutomatable, kFeedback, fixed(2)},
    {"Feedback Delay On", "Phaser", 0.0, 1.0, 0.0, 1.0, kParamStepped, kFeedbackDelayOn, choices(kSwitchNames)},
    {"Delay Time (ms)", "Phaser", 0.0, 20.0, 1.0, 0.1, kParamAutomatable, kDelayTime, fixed(1, " ms")},
    {"Stages (All-pass)", "Phaser", 1.0, 12.0, 12.0, 1.0, kParamStepped, kStages, fixed(0)},
}};

}  // namespace

ParamTable param_table() { return kParams; }

std::string format_param_value(uint32_t id, double value) { return table_value_text(kParams, id, value); }

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  return table_text_value(kParams, id, text);
}

}  // namespace orvane::phaser
