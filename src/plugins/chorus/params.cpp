#include "plugins/chorus/params.h"

#include <array>

#include "common/framework/value_text.h"
#include "plugins/plugin_common.h"

namespace orvane::chorus {

namespace {

constexpr std::array<ParamSpec, kParamCount> kParams = {{
    {"Mod Depth", "Chorus", 0.0, 10.0, 5.0, 0.1, kParamAutomatable, kModDepth},
    {"Mod Rate", "Chorus", 0.1, 5.0, 0.5, 0.01, kParamAutomatable, kModRate},
    {"Dry/Wet", "Chorus", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kDryWet},
    {"Voices", "Chorus", 2.0, 16.0, 8.0, 1.0, kParamStepped, kVoices},
}};

}  // namespace

ParamTable param_table() { return kParams; }

std::string format_param_value(uint32_t id, double value) {
  switch (id) {
    case kModDepth:
      return format_fixed(value, 1) + " ms";
    case kModRate:
      return format_fixed(value, 2) + " Hz";
    case kDryWet:
      return format_percent(value);
    default:
      return format_shortest(value);
  }
}

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  switch (id) {
    case kModDepth:
      return parse_number_with_unit(text, "ms");
    case kModRate:
      return parse_number_with_unit(text, "Hz");
    case kDryWet:
      return parse_percent_text(text);
    default:
      return parse_number_with_unit(text, "");
  }
}

}  // namespace orvane::chorus
