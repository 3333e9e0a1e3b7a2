#include "plugins/modeler/params.h"

#include <array>

#include "common/base/numeric.h"
#include "common/framework/value_text.h"

namespace orvane::modeler {

namespace {

constexpr uint32_t kRequiresProcess = CLAP_PARAM_REQUIRES_PROCESS;

constexpr std::array<ParamSpec, kModelerParamCount> kParams = {{
    {"Input", "Gain", -20, 20, 0, 0.1, kParamAutomatable | kRequiresProcess, kInput},
    {"Threshold", "Gate", -100, 0, -80, 0.1, kParamAutomatable | kRequiresProcess, kThreshold},
    {"Bass", "EQ", 0, 10, 5, 0.1, kParamAutomatable | kRequiresProcess, kBass},
    {"Middle", "EQ", 0, 10, 5, 0.1, kParamAutomatable | kRequiresProcess, kMiddle},
    {"Treble", "EQ", 0, 10, 5, 0.1, kParamAutomatable | kRequiresProcess, kTreble},
    {"Output", "Gain", -40, 40, 0, 0.1, kParamAutomatable | kRequiresProcess, kOutput},
    {"NoiseGateActive", "Gate", 0, 1, 1, 1, kParamStepped | kRequiresProcess, kNoiseGateActive},
    {"ToneStack", "EQ", 0, 1, 1, 1, kParamStepped | kRequiresProcess, kToneStack},
    {"IRToggle", "IR", 0, 1, 1, 1, kParamStepped | kRequiresProcess, kIrToggle},
    {"CalibrateInput", "Calibration", 0, 1, 1, 1, kParamStepped | kRequiresProcess, kCalibrateInput},
    {"InputCalibrationLevel", "Calibration", -60, 60, 12, 0.1, kParamAutomatable | kRequiresProcess,
     kInputCalibrationLevel},
    {"OutputMode", "Calibration", 0, 2, 1, 1, kParamEnum | kRequiresProcess, kOutputMode},
    {"BassMode", "EQ", 0, 1, 0, 1, kParamEnum | kRequiresProcess, kBassMode},
    {"TrebleMode", "EQ", 0, 1, 0, 1, kParamEnum | kRequiresProcess, kTrebleMode},
}};

bool is_switch(uint32_t id) { return id >= kNoiseGateActive && id <= kCalibrateInput; }

}  // namespace

ParamTable modeler_param_table() { return kParams; }

std::string modeler_value_to_text(uint32_t id, double value) {
  if (is_switch(id)) return value >= 0.5 ? "On" : "Off";
  if (id == kOutputMode || id == kBassMode || id == kTrebleMode) {
    const int32_t mode = saturating_round<int32_t>(value);
    if (id == kOutputMode) {
      if (mode == 0) return "Raw";
      if (mode == 1) return "Normalized";
      if (mode == 2) return "Calibrated";
    } else {
      if (mode == 0) return "Shelf";
      if (mode == 1) return "Band EQ";
    }
    return format_number(value, 0);
  }
  return format_number(value, 2);
}

std::optional<double> modeler_text_to_value(uint32_t id, std::string_view text) {
  const std::string word = ascii_lower(text);
  if (is_switch(id)) {
    if (word == "0" || word == "off" || word == "false") return 0.0;
    if (word == "1" || word == "on" || word == "true") return 1.0;
    return std::nullopt;
  }
  if (id == kOutputMode) {
    if (word == "raw") return 0.0;
    if (word == "normalized") return 1.0;
    if (word == "calibrated") return 2.0;
  }
  if (id == kBassMode || id == kTrebleMode) {
    if (word == "s" || word == "shelf") return 0.0;
    if (word == "band" || word == "bandeq" || word == "band eq") return 1.0;
  }
  return parse_decimal(text, false);
}

}  // namespace orvane::modeler
