// Saturating float-to-integer conversion: a plain cast of an out-of-range float
// is undefined behaviour, so every such conversion goes through here.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace orvane {

// Converts with truncation toward zero; NaN gives 0, values beyond the range of
// Int give its minimum or maximum.
template <typename Int, typename Float>
constexpr Int saturating_cast(Float v) {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
  if (v != v) return 0;
  constexpr auto lo = static_cast<Float>(std::numeric_limits<Int>::min());
  // max() may round up when converted to Float; compare with >= so that the
  // rounded bound itself saturates.
  constexpr auto hi = static_cast<Float>(std::numeric_limits<Int>::max());
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// Round to nearest, halves away from zero, then saturate.
template <typename Int, typename Float>
Int saturating_round(Float v) {
  return saturating_cast<Int>(std::round(v));
}

}  // namespace orvane
