// The de-esser's five parameters, in id order (also the order of the legacy
// state array). No parameter has a unit; texts show two decimals.
#pragma once

#include <cstdint>

#include "common/framework/param_spec.h"

namespace orvane::deesser {

inline constexpr uint32_t kIntensity = 0;
inline constexpr uint32_t kSharpness = 1;
inline constexpr uint32_t kDepth = 2;
inline constexpr uint32_t kFilter = 3;
inline constexpr uint32_t kMonitor = 4;
inline constexpr uint32_t kParamCount = 5;

ParamTable deesser_param_table();

}  // namespace orvane::deesser
