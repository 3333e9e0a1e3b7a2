// The half-band filters of the oversampled filter section over a stretch of
// samples. Each output is the same sum of the same products, added in the
// same order, as interpolate() and decimate() in voice_render_parts.h form
// one sample at a time, so the results are identical; only the work moves:
// the history is laid out in time order once per stretch instead of being
// shifted every sample, and the outputs are computed several at a time in
// vector lanes (4 or 8 outputs per vector operation, by the processor level).
#include <algorithm>
#include <cstring>

#include "common/dsp/kernels.h"
#include "plugins/synth/dsp/voice_render_parts.h"

// The vector helpers below are always inlined into the functions built for
// each processor level, so no vector crosses a call and the ABI of a vector
// return (which the compiler warns of) never comes into play.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace orvane::synth::render_parts {

namespace {

// The even-tap sum of one output whose newest sample is p[0] and older ones
// p[-1], p[-2], ...: tap 4m + l (group m, lane l) reads p[-(4m + l)] with
// coefficient c[8m + 2l]; lane l sums groups 0, 2, 4, 6 and, apart, groups
// 1, 3, 5, 7, in that order, and the eight partial sums close as
// ((t0 + t2) + (t1 + t3)) with t_l the lane's two sums added.
[[gnu::always_inline]] inline float even_taps_one(const float* p, const float* c) {
  float t[4];
  for (int l = 0; l < 4; ++l) {
    float a = p[-l] * c[2 * l];
    a += p[-8 - l] * c[16 + 2 * l];
    a += p[-16 - l] * c[32 + 2 * l];
    a += p[-24 - l] * c[48 + 2 * l];
    float b = p[-4 - l] * c[8 + 2 * l];
    b += p[-12 - l] * c[24 + 2 * l];
    b += p[-20 - l] * c[40 + 2 * l];
    b += p[-28 - l] * c[56 + 2 * l];
    t[l] = a + b;
  }
  return (t[0] + t[2]) + (t[1] + t[3]);
}

// The same for W consecutive outputs at once, one per lane.
template <typename V>
[[gnu::always_inline]] inline V load(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
[[gnu::always_inline]] inline void even_taps_lanes(const float* p, const float* c, float* out) {
  V t[4];
  for (int l = 0; l < 4; ++l) {
    V a = load<V>(p - l) * c[2 * l];
    a += load<V>(p - 8 - l) * c[16 + 2 * l];
    a += load<V>(p - 16 - l) * c[32 + 2 * l];
    a += load<V>(p - 24 - l) * c[48 + 2 * l];
    V b = load<V>(p - 4 - l) * c[8 + 2 * l];
    b += load<V>(p - 12 - l) * c[24 + 2 * l];
    b += load<V>(p - 20 - l) * c[40 + 2 * l];
    b += load<V>(p - 28 - l) * c[56 + 2 * l];
    t[l] = a + b;
  }
  const V y = (t[0] + t[2]) + (t[1] + t[3]);
  std::memcpy(out, &y, sizeof y);
}

template <typename V>
[[gnu::always_inline]] inline void even_taps_block(const float* p, const float* c, float* out, std::size_t n) {
  constexpr std::size_t kW = sizeof(V) / sizeof(float);
  std::size_t i = 0;
  for (; i + kW <= n; i += kW) even_taps_lanes<V>(p + i, c, out + i);
  for (; i < n; ++i) out[i] = even_taps_one(p + i, c);
}

using Float8 = float __attribute__((vector_size(32)));

void even_taps_baseline(const float* p, const float* c, float* out, std::size_t n) {
  even_taps_block<Float4>(p, c, out, n);
}

__attribute__((target("avx2"))) void even_taps_avx2(const float* p, const float* c, float* out, std::size_t n) {
  even_taps_block<Float8>(p, c, out, n);
}

}  // namespace

void halfband_even_taps(uint8_t level, const float* p, const float* c, float* out, std::size_t n) {
  if (level == dsp::kSimdAvx2 || level == dsp::kSimdAvx512) {
    even_taps_avx2(p, c, out, n);
  } else {
    even_taps_baseline(p, c, out, n);
  }
}

void halfband_interpolate_block(HalfbandInterpolator& ip, const float* x, std::size_t n, float* phase_a,
                                float* phase_b) {
  // Time order: the 31 older samples the first output reads, then the new ones.
  constexpr std::size_t kOld = kHalfbandHistory - 1;
  std::array<float, kOld + kVoiceBlock> line{};  // zeroed: past n nothing is read, which the compiler cannot see
  float* h = ip.history.data();
  for (std::size_t j = 0; j < kOld; ++j) line[j] = h[kOld - 1 - j];
  std::copy_n(x, n, line.data() + kOld);
  const float* p = line.data() + kOld;
  halfband_even_taps(dsp::simd_level(), p, ip.coefficients.data(), phase_a, n);
  // The odd phase is the centre tap alone, on the sample 15 before the
  // newest; 0 + keeps a −0 product at +0.
  const float centre = ip.coefficients[kCentreTap];
  for (std::size_t i = 0; i < n; ++i) phase_b[i] = 0.0f + p[i - 15] * centre;
  halfband_shift_block(ip, x, n);
}

void halfband_shift_block(HalfbandInterpolator& ip, const float* x, std::size_t n) {
  float* h = ip.history.data();
  if (n >= kHalfbandHistory) {
    for (std::size_t k = 0; k < kHalfbandHistory; ++k) h[k] = x[n - 1 - k];
    return;
  }
  std::memmove(h + n, h, (kHalfbandHistory - n) * sizeof(float));
  for (std::size_t k = 0; k < n; ++k) h[k] = x[n - 1 - k];
}

void halfband_decimate_block(HalfbandDecimator& d, const float* phase_a, const float* phase_b, std::size_t n,
                             float* y) {
  // The history (newest first) split by parity of its time order: `even`
  // holds the older even positions and then every phase-B sample, `odd` the
  // older odd positions and then every phase-A sample. Output i reads its
  // even taps from even[32 + i − t] and its centre tap from odd[16 + i].
  constexpr std::size_t kEvenOld = 32;
  constexpr std::size_t kOddOld = 31;
  std::array<float, kEvenOld + kVoiceBlock> even;
  std::array<float, kOddOld + kVoiceBlock> odd;
  const float* h = d.history.data();
  // Time position q of an old sample is 62 − k for history index k.
  for (std::size_t j = 0; j < kEvenOld; ++j) even[j] = h[62 - 2 * j];
  for (std::size_t j = 0; j < kOddOld; ++j) odd[j] = h[61 - 2 * j];
  std::copy_n(phase_b, n, even.data() + kEvenOld);
  std::copy_n(phase_a, n, odd.data() + kOddOld);
  halfband_even_taps(dsp::simd_level(), even.data() + kEvenOld, d.coefficients.data(), y, n);
  const float centre = d.coefficients[kCentreTap];
  for (std::size_t i = 0; i < n; ++i) y[i] = y[i] + odd[16 + i] * centre;
  // The new history: time positions up to 62 + 2n, newest first. Index k
  // holds position q = 62 + 2n − k, whose parity is k's: the even indexes
  // come from `even` (q / 2), the odd ones from `odd` ((q − 1) / 2).
  float* hist = d.history.data();
  for (std::size_t j = 0; j < kEvenOld; ++j) hist[2 * j] = even[31 + n - j];
  for (std::size_t j = 0; j < kOddOld; ++j) hist[2 * j + 1] = odd[30 + n - j];
}

}  // namespace orvane::synth::render_parts
