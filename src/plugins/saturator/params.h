// The saturator's parameters: the amount of each of the three stages and the
// dry/wet balance, all from 0 to 1.
#pragma once

#include <cstdint>

#include "common/framework/param_spec.h"

namespace orvane::saturator {

enum SaturatorParam : uint32_t { kTriode = 0, kClassAb = 1, kClassB = 2, kDryWet = 3, kParamCount = 4 };

ParamTable saturator_param_table();

}  // namespace orvane::saturator
