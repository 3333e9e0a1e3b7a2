// Phase wrapping for oscillators, LFOs and sequencers.
//
// For phases in the normal range the result is exactly what "subtract 1 while
// the phase is at least 1" gives (subtracting whole numbers from a float below
// 2^24 is exact), but it never loops: a non-finite phase (a sample rate of 0,
// an infinite rate) becomes 0, a huge one is reduced in one step, and a
// negative one wraps upward into [0, 1), so phase modulation by negative
// offsets neither drifts nor loses precision.
#pragma once

#include <cmath>

namespace orvane::dsp {

template <typename F>
inline F wrap_phase(F p) {
  if (p >= F(0) && p < F(1)) return p;
  if (p >= F(1) && p < F(2)) return p - F(1);
  if (!std::isfinite(p)) return F(0);
  const F w = p - std::floor(p);
  // A tiny negative phase can round up to exactly 1.
  return w < F(1) ? w : F(0);
}

}  // namespace orvane::dsp
