// What every widget of the editors shares: the clock that times double clicks
// (replaceable on a thread, so replayed gestures are timed exactly), value
// clamping and step snapping that never yield NaN, the position of a value in
// its range, and the 64-bit keys of the drawing caches.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

#include "ui/event.h"
#include "ui/geometry.h"

namespace orvane::widgets {

using ui::Instant;

// A left press within this time of the previous one on the same widget
// (inclusive) is a double click.
inline constexpr std::chrono::nanoseconds kDoubleClick{350'000'000};

// The time of the event being handled (ui::event_time), or the clock a test
// installed on this thread.
Instant now();

// Installs a clock on the calling thread for its lifetime (tests replay
// gestures at exact times with it).
class ScopedClock {
 public:
  explicit ScopedClock(std::function<Instant()> clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::function<Instant()> previous_;
};

// Whether a press at `t` completes a double click after a press at `last`
// (a clock that went backwards counts as no time at all).
inline bool is_double_click(const std::optional<Instant>& last, Instant t) {
  if (!last) return false;
  auto d = t - *last;
  if (d < Instant::duration::zero()) d = Instant::duration::zero();
  return d <= kDoubleClick;
}

// `v` held in [lo, hi]; NaN gives lo, so a bad value never travels on.
inline float clamp_value(float v, float lo, float hi) {
  if (std::isnan(v)) return lo;
  if (v > hi) v = hi;
  if (v < lo) v = lo;
  return v;
}

// A dragged value: clamped, then on the grid lo + n·step (halves away from
// zero) and clamped again. A step that is not a positive finite number is
// no step.
inline float snap_value(float v, float lo, float hi, std::optional<float> step) {
  v = clamp_value(v, lo, hi);
  if (step && *step > 0.0f && std::isfinite(*step)) {
    v = clamp_value(lo + std::round((v - lo) / *step) * *step, lo, hi);
  }
  return v;
}

// Where `v` lies in [lo, hi], 0 to 1. An empty or reversed range, or a value
// or bound that is not finite, gives 0 (the start), never NaN.
inline float unit_position(float v, float lo, float hi) {
  if (!(hi > lo) || !std::isfinite(v) || !std::isfinite(lo) || !std::isfinite(hi)) return 0.0f;
  const float t = (v - lo) / (hi - lo);
  return std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
}

// A 64-bit key of the settings that shape a cached drawing. Only equality of
// keys matters.
class KeyHash {
 public:
  KeyHash& add(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return add_bytes(bits, 4);
  }
  KeyHash& add(uint64_t v) { return add_bytes(v, 8); }
  uint64_t value() const { return h_; }

 private:
  KeyHash& add_bytes(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
      h_ ^= (v >> (8 * i)) & 0xff;
      h_ *= 0x100000001b3ull;
    }
    return *this;
  }
  uint64_t h_ = 0xcbf29ce484222325ull;
};

}  // namespace orvane::widgets
