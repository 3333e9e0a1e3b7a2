#include "plugins/saturator/params.h"

namespace orvane::saturator {

namespace {

constexpr ParamSpec kRows[] = {
    {"Triode", "Saturation", 0.0, 1.0, 0.0, 0.01, kParamAutomatable, kTriode},
    {"Class AB", "Saturation", 0.0, 1.0, 0.0, 0.01, kParamAutomatable, kClassAb},
    {"Class B", "Saturation", 0.0, 1.0, 0.0, 0.01, kParamAutomatable, kClassB},
    {"Dry/Wet", "Saturation", 0.0, 1.0, 1.0, 0.01, kParamAutomatable, kDryWet},
};

}  // namespace

ParamTable saturator_param_table() { return kRows; }

}  // namespace orvane::saturator
