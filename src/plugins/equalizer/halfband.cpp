#include "plugins/equalizer/halfband.h"

#include <cmath>

namespace orvane::equalizer {

std::array<float, kHalfbandTaps> halfband_taps(float gain) {
  std::array<float, kHalfbandTaps> c{};
  float sum = 0.0f;
  for (uint32_t i = 0; i < kHalfbandTaps; ++i) {
    const int n = static_cast<int>(i) - 31;
    float ideal = 0.0f;
    if (n == 0) {
      ideal = 0.5f;
    } else if (n % 2 != 0) {
      ideal = std::sin(static_cast<float>(n) * 1.5707964f) / (static_cast<float>(n) * 3.1415927f);
    }
    const float window = 0.5f - 0.5f * std::cos(6.2831855f * static_cast<float>(i) / 62.0f);
    c[i] = ideal * window;
    sum += c[i];
  }
  if (std::fabs(sum) > 1e-9f) {
    const float scale = gain / sum;
    for (float& t : c) t *= scale;
  }
  return c;
}

HalfbandInterpolator::HalfbandInterpolator() : taps_(halfband_taps(2.0f)) {}

std::pair<float, float> HalfbandInterpolator::step(float x) {
  pos_ = (pos_ + kHistory - 1) % kHistory;
  history_[pos_] = x;
  history_[pos_ + kHistory] = x;
  const float* h = history_.data() + pos_;
  // even = sum over k of c[2k] h[k]; c[2k] lies at an odd distance from the
  // centre, so every term counts.
  float even = 0.0f;
  for (uint32_t k = 0; k < kHistory; ++k) even += taps_[2 * k] * h[k];
  // odd = sum over k of c[2k + 1] h[k]: only k = 15 (the centre tap) is not 0.
  const float odd = taps_[31] * h[15];
  return {even, odd};
}

void HalfbandInterpolator::reset() {
  history_.fill(0.0f);
  pos_ = 0;
}

HalfbandDecimator::HalfbandDecimator() : taps_(halfband_taps(1.0f)) {}

float HalfbandDecimator::step(float a, float b) {
  pos_ = (pos_ + kHistory - 2) % kHistory;
  history_[pos_] = b;
  history_[pos_ + 1] = a;
  history_[pos_ + kHistory] = b;
  history_[pos_ + kHistory + 1] = a;
  const float* h = history_.data() + pos_;
  // Taps at an even distance from the centre (odd k but 31) are 0.
  float y = 0.0f;
  for (uint32_t k = 0; k < kHalfbandTaps; k += 2) {
    y += taps_[k] * h[k];
    if (k == 30) y += taps_[31] * h[31];
  }
  return y;
}

void HalfbandDecimator::reset() {
  history_.fill(0.0f);
  pos_ = 0;
}

}  // namespace orvane::equalizer
