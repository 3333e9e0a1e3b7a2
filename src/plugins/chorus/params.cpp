#include "plugins/chorus/params.h"

#include <array>

#include "common/framework/param_text.h"
#include "plugins/plugin_common.h"

namespace orvane::chorus {

namespace {

using namespace value_format;

constexpr std::array<ParamSpec, kParamCount> kParams = {{
    {"Mod Depth", "Chorus", 0.0, 10.0, 5.0, 0.1, kParamAutomatable, kModDepth, fixed(1, " ms"), {}, "Depth"},
    {"Mod Rate", "Chorus", 0.1, 5.0, 0.5, 0.01, kParamAutomatable, kModRate, fixed(2, " Hz"), {}, "Rate"},
    {"Dry/Wet", "Chorus", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kDryWet, percent()},
    {"Voices", "Chorus", 2.0, 16.0, 8.0, 1.0, kParamStepped, kVoices, shortest()},
}};

}  // namespace

ParamTable param_table() { return kParams; }

std::string format_param_value(uint32_t id, double value) { return table_value_text(kParams, id, value); }

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  return table_text_value(kParams, id, text);
}

}  // namespace orvane::chorus
