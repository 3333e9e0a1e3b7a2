#include "plugins/equalizer/halfband.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "common/dsp/kernels.h"

namespace orvane::equalizer {

namespace {

// Four outputs side by side. Lane-wise arithmetic is each lane's scalar
// arithmetic (no fused multiply-add), so every output keeps its own order of
// summation; SSE2 is part of the x86-64 baseline.
using Lanes = float __attribute__((vector_size(16)));

Lanes load(const float* p) {
  Lanes v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

void store(float* p, Lanes v) { __builtin_memcpy(p, &v, sizeof v); }

// Outputs per pass through the local buffers.
constexpr size_t kSpan = 256;

bool has_avx2() {
  const uint8_t level = dsp::simd_level();
  return level == dsp::kSimdAvx2 || level == dsp::kSimdAvx512;
}

// The interpolator's even outputs for inputs [0, m - m % 8) of a pass, eight
// at a time, each summed in the order step() sums it: out[2 i] for input i,
// whose k-th newest sample is buf[31 + i - k].
__attribute__((target("avx2"))) size_t interpolate_8(const float* taps, const float* buf, float* out, size_t m) {
  size_t i = 0;
  for (; i + 8 <= m; i += 8) {
    __m256 even = _mm256_setzero_ps();
    for (uint32_t k = 0; k < 32; ++k) {
      even = _mm256_add_ps(even, _mm256_mul_ps(_mm256_set1_ps(taps[2 * k]), _mm256_loadu_ps(buf + 31 + i - k)));
    }
    alignas(32) float e[8];
    _mm256_store_ps(e, even);
    for (size_t j = 0; j < 8; ++j) {
      out[2 * (i + j)] = e[j];
      out[2 * (i + j) + 1] = taps[31] * buf[31 + i + j - 15];
    }
  }
  return i;
}

// The decimator's outputs [0, m - m % 8) of a pass, eight at a time, each
// summed in the order step() sums it (see HalfbandDecimator::run).
__attribute__((target("avx2"))) size_t decimate_8(const float* taps, const float* odd, const float* even, float* out,
                                                  size_t m) {
  size_t i = 0;
  for (; i + 8 <= m; i += 8) {
    __m256 y = _mm256_setzero_ps();
    for (uint32_t k = 0; k < kHalfbandTaps; k += 2) {
      y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(taps[k]), _mm256_loadu_ps(odd + 32 + i - k / 2)));
      if (k == 30) y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(taps[31]), _mm256_loadu_ps(even + 32 + i - 15)));
    }
    _mm256_storeu_ps(out + i, y);
  }
  return i;
}

}  // namespace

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

HalfbandInterpolator::HalfbandInterpolator() : taps_(halfband_taps(2.0f)), wide_(has_avx2()) {}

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

void HalfbandInterpolator::run(const float* in, float* out, size_t n) {
  // buf holds the 31 samples before the span, oldest first, then the span:
  // the k-th newest sample for input i is buf[31 + i - k].
  float buf[31 + kSpan];
  size_t done = 0;
  while (done < n) {
    const size_t m = std::min(kSpan, n - done);
    for (uint32_t k = 1; k <= 31; ++k) buf[31 - k] = history_[pos_ + k - 1];
    for (size_t i = 0; i < m; ++i) buf[31 + i] = in[done + i];
    size_t i = wide_ ? interpolate_8(taps_.data(), buf, out + 2 * done, m) : 0;
    for (; i + 4 <= m; i += 4) {
      Lanes even = {0.0f, 0.0f, 0.0f, 0.0f};
      for (uint32_t k = 0; k < kHistory; ++k) {
        const float t = taps_[2 * k];
        const Lanes tv = {t, t, t, t};
        even = even + tv * load(buf + 31 + i - k);
      }
      float e[4];
      store(e, even);
      for (size_t j = 0; j < 4; ++j) {
        out[2 * (done + i + j)] = e[j];
        out[2 * (done + i + j) + 1] = taps_[31] * buf[31 + i + j - 15];
      }
    }
    for (; i < m; ++i) {
      float even = 0.0f;
      for (uint32_t k = 0; k < kHistory; ++k) even += taps_[2 * k] * buf[31 + i - k];
      out[2 * (done + i)] = even;
      out[2 * (done + i) + 1] = taps_[31] * buf[31 + i - 15];
    }
    // The history as step() leaves it (only the newest kHistory samples
    // stay in it).
    for (size_t j = m > kHistory ? m - kHistory : 0; j < m; ++j) {
      pos_ = (pos_ + kHistory - 1) % kHistory;
      history_[pos_] = buf[31 + j];
      history_[pos_ + kHistory] = buf[31 + j];
    }
    done += m;
  }
}

void HalfbandInterpolator::set_wide(bool wide) { wide_ = wide && has_avx2(); }

void HalfbandInterpolator::reset() {
  history_.fill(0.0f);
  pos_ = 0;
}

HalfbandDecimator::HalfbandDecimator() : taps_(halfband_taps(1.0f)), wide_(has_avx2()) {}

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

void HalfbandDecimator::run(const float* in, float* out, size_t n) {
  // The double-rate samples split by parity, oldest first, 32 of each from
  // before the span: for output i, the k-th newest double-rate sample is
  // odd[32 + i - k/2] for even k and even[32 + i - (k - 1)/2] for odd k.
  float odd[32 + kSpan];
  float even[32 + kSpan];
  size_t done = 0;
  while (done < n) {
    const size_t m = std::min(kSpan, n - done);
    // history_[pos_ + k] is the k-th newest: b of the last step at k = 0.
    for (uint32_t j = 1; j <= 32; ++j) {
      odd[32 - j] = history_[pos_ + 2 * (j - 1)];
      even[32 - j] = history_[pos_ + 2 * (j - 1) + 1];
    }
    for (size_t i = 0; i < m; ++i) {
      even[32 + i] = in[2 * (done + i)];
      odd[32 + i] = in[2 * (done + i) + 1];
    }
    size_t i = wide_ ? decimate_8(taps_.data(), odd, even, out + done, m) : 0;
    for (; i + 4 <= m; i += 4) {
      Lanes y = {0.0f, 0.0f, 0.0f, 0.0f};
      for (uint32_t k = 0; k < kHalfbandTaps; k += 2) {
        const Lanes tv = {taps_[k], taps_[k], taps_[k], taps_[k]};
        y = y + tv * load(odd + 32 + i - k / 2);
        if (k == 30) {
          const Lanes cv = {taps_[31], taps_[31], taps_[31], taps_[31]};
          y = y + cv * load(even + 32 + i - 15);
        }
      }
      store(out + done + i, y);
    }
    for (; i < m; ++i) {
      float y = 0.0f;
      for (uint32_t k = 0; k < kHalfbandTaps; k += 2) {
        y += taps_[k] * odd[32 + i - k / 2];
        if (k == 30) y += taps_[31] * even[32 + i - 15];
      }
      out[done + i] = y;
    }
    // Only the newest kHistory / 2 pairs stay in the history.
    for (size_t j = m > kHistory / 2 ? m - kHistory / 2 : 0; j < m; ++j) {
      pos_ = (pos_ + kHistory - 2) % kHistory;
      history_[pos_] = odd[32 + j];
      history_[pos_ + 1] = even[32 + j];
      history_[pos_ + kHistory] = odd[32 + j];
      history_[pos_ + kHistory + 1] = even[32 + j];
    }
    done += m;
  }
}

void HalfbandDecimator::set_wide(bool wide) { wide_ = wide && has_avx2(); }

void HalfbandDecimator::reset() {
  history_.fill(0.0f);
  pos_ = 0;
}

}  // namespace orvane::equalizer
