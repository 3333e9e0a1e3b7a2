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

}  // namespace orvane::dsp
