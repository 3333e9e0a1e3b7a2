#include "plugins/deesser/params.h"

#include <array>

namespace orvane::deesser {

namespace {

constexpr std::array<ParamSpec, kParamCount> kTable = {{
    {"Intensity", "DeEsser", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kIntensity},
    {"Sharpness", "DeEsser", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kSharpness},
    {"Depth", "DeEsser", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kDepth},
    {"Filter", "DeEsser", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, kFilter},
    {"Monitor", "DeEsser", 0.0, 1.0, 0.0, 1.0, kParamStepped, kMonitor},
}};

}  // namespace

ParamTable deesser_param_table() { return kTable; }

}  // namespace orvane::deesser
