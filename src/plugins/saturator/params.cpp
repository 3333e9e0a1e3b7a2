#include "plugins/saturator/params.h"

namespace orvane::saturator {

namespace {

using namespace value_format;

constexpr ParamSpec kRows[] = {
    {"Triode", "Saturation", 0.0, 1.0, 0.0, 0.01, kParamAutomatable, kTriode, fixed(2)},
    {"Class AB", "Saturation", 0.0, 1.0, 0.0, 0.01, kParamAutomatable, kClassAb, fixed(2)},
    {"Class B", "Saturation", 0.0, 1.0, 0.0, 0.01, kParamAutomatable, kClassB, fixed(2)},
    {"Dry/Wet", "Saturation", 0.0, 1.0, 1.0, 0.01, kParamAutomatable, kDryWet, percent()},
};

}  // namespace

ParamTable saturator_param_table() { return kRows; }

}  // namespace orvane::saturator
