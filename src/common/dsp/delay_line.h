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
  // the newest sample stands in for the missing neighbour.
  float read(float delay) const;

  // The longest delay a read reaches.
  float max_delay() const { return max_delay_; }

 private:
  std::vector<float> buffer_ = std::vector<float>(4, 0.0f);
  size_t mask_ = 3;
  size_t pos_ = 0;  // where the next sample goes
  float max_delay_ = 0.0f;
};

}  // namespace orvane::dsp
