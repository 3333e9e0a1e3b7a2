// A whole-sample delay line in a power-of-two ring, for lines whose reads sit
// on whole samples or move slowly between two (the delay's feedback lines,
// the reverb's network and diffusers, the stereo processor's band delays and
// decorrelators). DelayLine is the swept, cubic-interpolated line; this one
// is the plain, cheap one, with block reads and writes for owners that run
// many lines side by side.
//
// Lifecycle: prepare (main thread, allocates), then clear, write and read on
// the owner's audio thread without allocating or locking.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/dsp/zeroed_buffer.h"

namespace orvane::dsp {

class DelayRing {
 public:
  // Room for delays up to max_delay samples, silent, every page of it
  // resident so the audio thread takes no page fault as the line fills.
  // Allocates.
  void prepare(size_t max_delay);
  // Silence in every stored sample; the size stays.
  void clear();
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

  // Block access for owners that run a block of samples through a stage at
  // once; samples are `stride` floats apart in the caller's memory (several
  // lines side by side). write_span appends n samples (n <= max_delay() + 1)
  // as n writes would. read_span gives n successive samples in the order they
  // were written, the first being at(d) (n <= d <= max_delay() + 1): a line
  // of delay d read before the writes of a block of n samples (d >= n, so no
  // read needs a sample of the block), or, at d + n - 1, the reads at delay d
  // that follow each write.
  void write_span(const float* src, size_t n, size_t stride = 1) {
    const size_t first = std::min(n, buffer_.size() - pos_);
    float* to = buffer_.data() + pos_;
    for (size_t k = 0; k < first; ++k) to[k] = src[k * stride];
    to = buffer_.data();
    for (size_t k = first; k < n; ++k) to[k - first] = src[k * stride];
    pos_ = (pos_ + n) & mask_;
  }
  void read_span(size_t d, float* dst, size_t n, size_t stride = 1) const {
    const size_t start = (pos_ - d) & mask_;
    const size_t first = std::min(n, buffer_.size() - start);
    const float* from = buffer_.data() + start;
    for (size_t k = 0; k < first; ++k) dst[k * stride] = from[k];
    from = buffer_.data();
    for (size_t k = first; k < n; ++k) dst[k * stride] = from[k - first];
  }

 private:
  ZeroedBuffer buffer_;
  size_t pos_ = 0;
  size_t mask_ = 0;
};

// A NaN or infinite input sample would live on in every delay line and
// filter memory: it enters as silence.
inline float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

}  // namespace orvane::dsp
