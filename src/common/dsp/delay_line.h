// A fractional delay line: the swept delays of the chorus voices, the flanger
// and the phaser's feedback path.
//
// One channel of samples in a power-of-two ring. A read asks for the signal
// any number of samples before the newest written one, whole or fractional,
// and interpolates between the stored samples with a four-point cubic
// (Catmull-Rom); a whole delay gives the stored sample exactly. Every read is
// held to the line: a delay below 0 or NaN reads delay 0, one beyond the
// longest the line was prepared for reads that longest, so no modulation or
// setting can read outside the ring or stale samples.
//
// Lifecycle: prepare (main thread, allocates), then clear, write and read on
// the owner's audio thread without allocating or locking. Copies are deleted:
// a line belongs to one processor.
#pragma once

#include <cstddef>
#include <vector>

namespace orvane::dsp {

class DelayLine {
 public:
  DelayLine() = default;
  DelayLine(const DelayLine&) = delete;
  DelayLine& operator=(const DelayLine&) = delete;
  DelayLine(DelayLine&&) = default;
  DelayLine& operator=(DelayLine&&) = default;

  // Room for reads up to `max_delay` samples (below 0 or NaN counts as 0);
  // the line starts silent. Allocates.
  void prepare(float max_delay);

  // Silence in every stored sample; the size stays. Never allocates.
  void clear();

  // Appends one sample; it becomes the sample at delay 0.
  void write(float x) {
    buffer_[pos_] = x;
    pos_ = (pos_ + 1) & mask_;
  }

  // The signal `delay` samples before the newest written sample, the delay
  // held to [0, max_delay()]. Between whole delays the four stored samples
  // around the position are interpolated; at delay 0 (nothing newer exists)
  // the newest sample stands in for the missing neighbour. Inline: the
  // swept effects read once or more per sample and channel.
  inline float read(float delay) const;

  // The longest delay a read reaches.
  float max_delay() const { return max_delay_; }

 private:
  std::vector<float> buffer_ = std::vector<float>(4, 0.0f);
  size_t mask_ = 3;
  size_t pos_ = 0;  // where the next sample goes
  float max_delay_ = 0.0f;
};

inline float DelayLine::read(float delay) const {
  float d = delay >= 0.0f ? delay : 0.0f;  // NaN fails the test too
  if (d > max_delay_) d = max_delay_;
  const auto whole = static_cast<size_t>(d);
  const float t = d - static_cast<float>(whole);
  // The sample at delay k sits at pos_ - 1 - k; unsigned wrap-around and the
  // mask keep every index inside the ring.
  const size_t at = pos_ - 1 - whole;
  const float x0 = buffer_[at & mask_];
  if (t == 0.0f) return x0;
  const float x1 = buffer_[(at - 1) & mask_];
  const float x2 = buffer_[(at - 2) & mask_];
  const float xm = whole == 0 ? x0 : buffer_[(at + 1) & mask_];
  // Catmull-Rom from x0 (t = 0) to x1 (t = 1), xm and x2 its outer neighbours.
  const float c1 = 0.5f * (x1 - xm);
  const float c2 = (xm - 2.5f * x0) + (2.0f * x1 - 0.5f * x2);
  const float c3 = 0.5f * (x2 - xm) + 1.5f * (x0 - x1);
  return ((c3 * t + c2) * t + c1) * t + x0;
}

}  // namespace orvane::dsp
