#include "common/dsp/delay_ring.h"

#include <algorithm>
#include <bit>

namespace orvane::dsp {

void DelayRing::prepare(size_t max_delay) {
  const size_t size = std::bit_ceil(max_delay + 2);
  buffer_.allocate(size);
  mask_ = size - 1;
  pos_ = 0;
}

void DelayRing::clear() {
  std::fill_n(buffer_.data(), buffer_.size(), 0.0f);
  pos_ = 0;
}

}  // namespace orvane::dsp
