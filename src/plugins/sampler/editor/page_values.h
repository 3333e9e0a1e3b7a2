// How the zone and group pages store a control's value: rounding to the
// nearest integer (halves away from zero), saturating at the field's limits.
// Callers pass finite values only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvane::sampler::editor {

inline int64_t round_clamped(double v, int64_t lo, int64_t hi) {
  if (std::isnan(v)) return std::clamp<int64_t>(0, lo, hi);
  const double r = std::round(v);
  if (r <= static_cast<double>(lo)) return lo;
  if (r >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(r);
}

inline float clamp_float(double v, double lo, double hi) { return static_cast<float>(std::clamp(v, lo, hi)); }

// round(max(v, 0)), saturated.
inline uint64_t round_u64(double v) {
  const double r = std::round(std::max(v, 0.0));
  if (!(r < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(r);
}
inline uint32_t round_u32(double v) {
  const double r = std::round(std::max(v, 0.0));
  if (!(r < 4294967296.0)) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

}  // namespace orvane::sampler::editor
