#include "plugins/modeler/params.h"

#include <array>

#include "common/base/numeric.h"
#include "common/framework/param_text.h"
#include "common/framework/value_text.h"

namespace orvane::modeler {

namespace {

using namespace value_format;

constexpr uint32_t kAutomatable = kParamAutomatable | CLAP_PARAM_REQUIRES_PROCESS;
constexpr uint32_t kStepped = kParamStepped | CLAP_PARAM_REQUIRES_PROCESS;
constexpr uint32_t kEnum = kParamEnum | CLAP_PARAM_REQUIRES_PROCESS;

// The host reads the values as bare numbers with two decimals, the switches
// as On and Off and the modes by name; the editor's knobs show one decimal
// and the unit.
constexpr ValueFormat kNumber = fixed(2).spelling_non_finite();
constexpr std::string_view kSwitchNames[] = {"Off", "On"};
constexpr ValueFormat kSwitch = choices(kSwitchNames);
constexpr std::string_view kOutputModeNames[] = {"Raw", "Normalized", "Calibrated"};
constexpr std::string_view kEqModeNames[] = {"Shelf", "Band EQ"};
constexpr ValueFormat kShownDb = fixed(1, " dB").spelling_non_finite();
constexpr ValueFormat kShownLevel = fixed(1).spelling_non_finite();

constexpr ValueFormat named(std::span<const std::string_view> names) {
  return choices(names).showing_unnamed(Unnamed::AsNumber);
}

// Its knob reads "Input Cal" and the level in dBu.
constexpr ParamSpec calibration_level() {
  ParamSpec row{"InputCalibrationLevel", "Calibration", -60, 60, 12, 0.1, kAutomatable,
                kInputCalibrationLevel,  kNumber};
  row.short_label = "Input Cal";
  row.editor_format = fixed(1, " dBu").spelling_non_finite();
  return row;
}

constexpr std::array<ParamSpec, kModelerParamCount> kParams = {{
    {"Input", "Gain", -20, 20, 0, 0.1, kAutomatable, kInput, kNumber, {}, {}, kShownDb},
    {"Threshold", "Gate", -100, 0, -80, 0.1, kAutomatable, kThreshold, kNumber, {}, {}, kShownDb},
    {"Bass", "EQ", 0, 10, 5, 0.1, kAutomatable, kBass, kNumber, {}, {}, kShownLevel},
    {"Middle", "EQ", 0, 10, 5, 0.1, kAutomatable, kMiddle, kNumber, {}, {}, kShownLevel},
    {"Treble", "EQ", 0, 10, 5, 0.1, kAutomatable, kTreble, kNumber, {}, {}, kShownLevel},
    {"Output", "Gain", -40, 40, 0, 0.1, kAutomatable, kOutput, kNumber, {}, {}, kShownDb},
    {"NoiseGateActive", "Gate", 0, 1, 1, 1, kStepped, kNoiseGateActive, kSwitch},
    {"ToneStack", "EQ", 0, 1, 1, 1, kStepped, kToneStack, kSwitch},
    {"IRToggle", "IR", 0, 1, 1, 1, kStepped, kIrToggle, kSwitch},
    {"CalibrateInput", "Calibration", 0, 1, 1, 1, kStepped, kCalibrateInput, kSwitch},
    calibration_level(),
    {"OutputMode", "Calibration", 0, 2, 1, 1, kEnum, kOutputMode, named(kOutputModeNames)},
    {"BassMode", "EQ", 0, 1, 0, 1, kEnum, kBassMode, named(kEqModeNames)},
    {"TrebleMode", "EQ", 0, 1, 0, 1, kEnum, kTrebleMode, named(kEqModeNames)},
}};

bool is_switch(uint32_t id) { return id >= kNoiseGateActive && id <= kCalibrateInput; }

}  // namespace

ParamTable modeler_param_table() { return kParams; }

std::string modeler_value_to_text(uint32_t id, double value) { return table_value_text(kParams, id, value); }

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
