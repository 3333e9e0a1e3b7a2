// Small pieces the delay, reverb and stereo engines share: a delay line in a
// power-of-two ring, a linear parameter ramp, and the channels of the host's
// ports. Kept with these three engines until the DSP library has a delay
// line of its own.
//
// Threads and allocation: prepare() allocates (main thread, at activation);
// everything else is for the audio thread and allocates nothing.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "clap/clap.h"

namespace orvane::space {

class DelayRing {
 public:
  // Room for delays up to max_delay samples, zero-filled.
  void prepare(size_t max_delay) {
    const size_t size = std::bit_ceil(max_delay + 2);
    buffer_.assign(size, 0.0f);
    mask_ = size - 1;
    pos_ = 0;
  }
  void clear() {
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    pos_ = 0;
  }
  // The longest delay the line holds, in samples.
  size_t max_delay() const { return mask_ - 1; }

  void write(float x) {
    buffer_[pos_] = x;
    pos_ = (pos_ + 1) & mask_;
  }
  // The sample written d writes ago, the latest one counting as 1
  // (1 <= d <= max_delay() + 1).
  float at(size_t d) const { return buffer_[(pos_ - d) & mask_]; }
  // Between two samples, linearly: at(d) for a whole d (1 <= d <= max_delay()).
  float at_fractional(double d) const {
    const size_t i = static_cast<size_t>(d);
    const float f = static_cast<float>(d - static_cast<double>(i));
    const float a = at(i);
    return a + f * (at(i + 1) - a);
  }

 private:
  std::vector<float> buffer_;
  size_t pos_ = 0;
  size_t mask_ = 0;
};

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

// Up to two channels in each direction, taken from the host's ports in port
// and channel order (one stereo port or two mono ports serve alike).
struct HostChannels {
  std::array<const float*, 2> in{};
  std::array<float*, 2> out{};
  uint32_t inputs = 0;
  uint32_t outputs = 0;
};

inline HostChannels host_channels(const clap_process_t* process) {
  HostChannels h;
  for (uint32_t p = 0; p < process->audio_inputs_count && h.inputs < 2; ++p) {
    const clap_audio_buffer_t& b = process->audio_inputs[p];
    for (uint32_t c = 0; c < b.channel_count && h.inputs < 2; ++c) h.in[h.inputs++] = b.data32[c];
  }
  for (uint32_t p = 0; p < process->audio_outputs_count && h.outputs < 2; ++p) {
    const clap_audio_buffer_t& b = process->audio_outputs[p];
    for (uint32_t c = 0; c < b.channel_count && h.outputs < 2; ++c) h.out[h.outputs++] = b.data32[c];
  }
  return h;
}

// A NaN or infinite input sample would live on in every delay line and
// filter memory: it enters as silence.
inline float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

}  // namespace orvane::space
