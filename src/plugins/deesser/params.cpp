#include "plugins/deesser/params.h"

#include <array>

namespace orvane::deesser {

namespace {

using namespace value_format;

// Monitor is a switch: the listener hears the removed band alone or not.
constexpr std::string_view kMonitorNames[] = {"Off", "On"};

constexpr std::array<ParamSpec, kParamCount> kTable = {{
    {"Intensity", "DeEsser", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kIntensity, fixed(2)},
    {"Sharpness", "DeEsser", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kSharpness, fixed(2)},
    {"Depth", "DeEsser", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kDepth, fixed(2)},
    {"Filter", "DeEsser", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kFilter, fixed(2)},
    {"Monitor", "DeEsser", 0.0, 1.0, 0.0, 1.0, kParamStepped, kMonitor, choices(kMonitorNames)},
}};

}  // namespace

ParamTable deesser_param_table() { return kTable; }

}  // namespace orvane::deesser
