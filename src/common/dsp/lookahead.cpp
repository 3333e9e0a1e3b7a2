#include "common/dsp/lookahead.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "common/base/fatal.h"
#include "common/base/numeric.h"

namespace orvane::dsp {
namespace {

// Rings are at most this long; see lookahead_windows_new.
constexpr uint64_t kMaxRingSize = uint64_t{1} << 32;

// The true-peak meter's delay at oversampling factors of 2 and more.
constexpr uint32_t kTruePeakDelay = 8;

// One period of about 65.4 Hz, the lowest frequency a peak window spans.
constexpr double kPeakWindowSeconds = 0.015289025731886;

// A in 64 bits: no rate makes it wrap.
uint64_t delay_samples(double fs) {
  // std::max keeps a NaN rate as NaN, which saturating_round turns into 0.
  const uint32_t lookahead = saturating_round<uint32_t>(std::max(fs, 1.0) * 20.0 / 1000.0);
  return uint64_t{lookahead} + kTruePeakDelay;
}

}  // namespace

uint32_t lookahead_delay_samples(double fs) {
  return static_cast<uint32_t>(std::min<uint64_t>(delay_samples(fs), UINT32_MAX));
}

uint64_t peak_window_samples(double fs) {
  return std::max<uint64_t>(saturating_cast<uint64_t>(std::ceil(fs * kPeakWindowSeconds)), 2);
}

uint64_t lookahead_ring_size(double fs) {
  const uint64_t window = std::min(peak_window_samples(fs), kMaxRingSize);
  const uint64_t needed = window + delay_samples(fs) + 2;
  // The smallest power of two strictly greater than `needed`; anything past
  // the largest ring accepted reads as twice that.
  return needed >= kMaxRingSize ? kMaxRingSize * 2 : std::bit_ceil(needed + 1);
}

void lookahead_windows_new(LookaheadWindows& windows) {
  const double fs = windows.sample_rate;
  const uint64_t size = lookahead_ring_size(fs);
  if (size > kMaxRingSize) fatal("limiter lookahead: sample rate too high for the delay rings");
  windows.window_length = peak_window_samples(fs);
  windows.write_position = 0;
  windows.index_mask = size - 1;
  for (LookaheadChannel& ch : windows.channels) {
    ch.samples.assign(size, 0.0f);
    ch.gains.assign(size, 1.0);
  }
}

}  // namespace orvane::dsp
