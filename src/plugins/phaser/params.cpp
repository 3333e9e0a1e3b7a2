#include "plugins/phaser/params.h"

#include <array>

#include "common/framework/value_text.h"

namespace orvane::phaser {

namespace {

constexpr std::array<ParamSpec, kParamCount> kParams = {{
    {"LFO Rate (Hz)", "Phaser", 0.01, 2.0, 0.1, 0.01, kParamAutomatable, kLfoRate},
    {"LFO Depth", "Phaser", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kLfoDepth},
    {"Manual (Center)", "Phaser", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kManual},
    {"Feedback", "Phaser", -0.98, 0.98, 0.0, 0.01, kParamAutomatable, kFeedback},
    {"Feedback Delay On", "Phaser", 0.0, 1.0, 0.0, 1.0, kParamStepped, kFeedbackDelayOn},
    {"Delay Time (ms)", "Phaser", 0.0, 20.0, 1.0, 0.1, kParamAutomatable, kDelayTime},
    {"Stages (All-pass)", "Phaser", 1.0, 12.0, 12.0, 1.0, kParamStepped, kStages},
}};

constexpr std::string_view kSwitchNames[] = {"Off", "On"};

}  // namespace

ParamTable param_table() { return kParams; }

std::string format_param_value(uint32_t id, double value) {
  switch (id) {
    case kLfoRate:
      return format_fixed(value, 2) + " Hz";
    case kFeedbackDelayOn:
      return value >= 0.5 ? "On" : "Off";
    case kDelayTime:
      return format_fixed(value, 1) + " ms";
    case kStages:
      return format_fixed(value, 0);
    default:
      return format_fixed(value, 2);
  }
}

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  switch (id) {
    case kLfoRate:
      return parse_number_with_unit(text, "Hz");
    case kFeedbackDelayOn:
      return parse_choice_text(text, kSwitchNames);
    case kDelayTime:
      return parse_number_with_unit(text, "ms");
    default:
      return parse_number_with_unit(text, "");
  }
}

}  // namespace orvane::phaser
