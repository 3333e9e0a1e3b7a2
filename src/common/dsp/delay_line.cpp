#include "common/dsp/delay_line.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace orvane::dsp {

void DelayLine::prepare(float max_delay) {
  // Beyond ~2^24 samples a float delay no longer has a fractional part; the
  // owners ask for milliseconds at audio rates, far below that.
  const float longest = max_delay >= 0.0f ? std::min(max_delay, 16777216.0f) : 0.0f;
  // A read at the longest delay touches two samples beyond its whole part.
  const size_t needed = static_cast<size_t>(longest) + 3;
  const size_t size = std::bit_ceil(std::max<size_t>(needed, 4));
  buffer_.assign(size, 0.0f);
  mask_ = size - 1;
  pos_ = 0;
  max_delay_ = longest;
}

void DelayLine::clear() {
  std::fill(buffer_.begin(), buffer_.end(), 0.0f);
  pos_ = 0;
}

float DelayLine::read(float delay) const {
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
