// Glides for values that must not jump inside a block: a ramp over a fixed
// number of samples, and a glide at a fixed speed.
//
// Allocation: none; one owner thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvane::dsp {

// A value that moves to each new target in a straight line over a fixed
// number of samples and then holds it exactly.
class LinearRamp {
 public:
  // Starts at v with no ramp; ramps of `length` samples (at least 1).
  void reset(float v, uint32_t length) {
    value_ = target_ = v;
    step_ = 0.0f;
    left_ = 0;
    length_ = std::max<uint32_t>(length, 1);
  }
  void set_target(float v) {
    if (v == target_) return;
    target_ = v;
    left_ = length_;
    step_ = (target_ - value_) / static_cast<float>(length_);
  }
  float next() {
    if (left_ > 0) {
      value_ = --left_ == 0 ? target_ : value_ + step_;
    }
    return value_;
  }
  float value() const { return value_; }
  float target() const { return target_; }
  bool settled() const { return left_ == 0; }

 private:
  float value_ = 0.0f;
  float target_ = 0.0f;
  float step_ = 0.0f;
  uint32_t left_ = 0;
  uint32_t length_ = 1;
};

// One step of a value gliding toward its target by at most `step`; the
// target is reached exactly.
inline float glide_toward(float value, float target, float step) {
  const float d = target - value;
  return std::abs(d) <= step ? target : value + (d > 0.0f ? step : -step);
}

}  // namespace orvane::dsp
