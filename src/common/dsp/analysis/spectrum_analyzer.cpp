#include "common/dsp/analysis/spectrum_analyzer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <complex>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "common/base/fatal.h"
#include "common/base/numeric.h"
#include "common/dsp/kernels.h"

namespace orvane::dsp {

namespace {

constexpr uint64_t kLastBin = SpectrumAnalyzer::kBins - 1;  // 2048

// Buffers are sized once, off the audio thread; a size the heap cannot give is
// the end of the process rather than an exception into the host.
template <typename T>
std::vector<T> make_buffer(uint64_t count, T value) {
  try {
    return std::vector<T>(count, value);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  fatal("spectrum analyser: out of memory");
}

// windowed[i] = samples[i] * window[i]: separate arrays, so the loop runs on
// whole vectors.
void window_run(float* __restrict windowed, const float* __restrict samples, const float* __restrict window,
                uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) windowed[i] = samples[i] * window[i];
}

// The power of each bin, |X_k / 1024|^2, from the transform's interleaved
// real and imaginary parts. Scaling by a power of two first is exact and
// keeps the squares finite for magnitudes up to about 1.8e22.
void bin_powers(float* __restrict power, const float* __restrict bins, uint32_t count) {
  constexpr float kScale = SpectrumAnalyzer::kMagnitudeScale;
  for (uint32_t k = 0; k < count; ++k) {
    const float re = bins[2 * k] * kScale;
    const float im = bins[2 * k + 1] * kScale;
    power[k] = re * re + im * im;
  }
}

// Sums of up to `Lanes` interleaved partial sums over p[0, count), count >=
// Lanes: each lane adds every Lanes-th bin in order, the remainder is added
// in order after the lanes are combined pairwise. The compiler keeps the
// lanes in vector registers, so a band of sixty bins costs a handful of
// vector additions rather than a chain of sixty dependent ones.
template <uint32_t Lanes>
[[gnu::always_inline]] inline float lane_sum(const float* p, uint32_t count) {
  float lanes[Lanes];
  for (uint32_t l = 0; l < Lanes; ++l) lanes[l] = p[l];
  uint32_t k = Lanes;
  for (; k + Lanes <= count; k += Lanes) {
    for (uint32_t l = 0; l < Lanes; ++l) lanes[l] += p[k + l];
  }
  for (uint32_t width = Lanes / 2; width > 0; width /= 2) {
    for (uint32_t l = 0; l < width; ++l) lanes[l] += lanes[l + width];
  }
  float sum = lanes[0];
  for (; k < count; ++k) sum += p[k];
  return sum;
}

// The sum of `count` bin powers: bands of a few bins add in order, wider ones
// in four or eight partial sums. The order differs from a plain loop only in
// rounding.
[[gnu::always_inline]] inline float bin_sum(const float* p, uint32_t count) {
  if (count >= 16) return lane_sum<8>(p, count);
  if (count >= 4) return lane_sum<4>(p, count);
  float sum = 0.0f;
  for (uint32_t k = 0; k < count; ++k) sum += p[k];
  return sum;
}

// 10 * log10(s) for a normal, positive float s (+inf gives about 385, which
// the ceiling clamps): s = 2^e * m with m in [sqrt(1/2), sqrt(2)),
// ln m = 2 * atanh(z) with z = (m - 1) / (m + 1), |z| <= 0.1716, whose odd
// series to z^9 leaves an error below 1e-8. Plain arithmetic and bit
// operations without branches, so a loop of it runs on whole vectors, where
// calls to log10f would run one at a time.
[[gnu::always_inline]] inline float power_decibels(float s) {
  constexpr float kDbPerOctave = 3.0102999566f;  // 10 * log10(2)
  constexpr float kDbPerNeper = 4.3429448190f;   // 10 / ln(10)
  const uint32_t bits = std::bit_cast<uint32_t>(s);
  const float mantissa = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);  // [1, 2)
  // Mantissas from sqrt(2) up are halved (one off their exponent field) and
  // their exponent raised by one.
  const uint32_t high = mantissa > 1.41421356f ? 1u : 0u;
  const float m = std::bit_cast<float>(std::bit_cast<uint32_t>(mantissa) - (high << 23));
  const int32_t e = static_cast<int32_t>((bits >> 23) + high) - 127;
  const float z = (m - 1.0f) / (m + 1.0f);
  const float z2 = z * z;
  const float series = 1.0f + z2 * (1.0f / 3.0f + z2 * (1.0f / 5.0f + z2 * (1.0f / 7.0f + z2 * (1.0f / 9.0f))));
  const float ln_m = 2.0f * z * series;
  return static_cast<float>(e) * kDbPerOctave + ln_m * kDbPerNeper;
}

// Writes `samples` into a ring of kSize at `pos` (only the latest kSize of
// them stay) and returns the position after them.
uint64_t ring_push(float* ring, uint64_t pos, std::span<const float> samples) {
  constexpr uint64_t kSize = SpectrumAnalyzer::kSize;
  const uint64_t end = (pos + samples.size()) & (kSize - 1);
  if (samples.size() > kSize) {
    pos = (pos + (samples.size() - kSize)) & (kSize - 1);
    samples = samples.last(kSize);
  }
  const size_t first = std::min<size_t>(samples.size(), kSize - pos);
  std::copy_n(samples.begin(), first, ring + pos);
  std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(), ring);
  return end;
}

using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));

// Unaligned vector loads and stores, written out where they are used (as
// copies of bytes, which the compiler turns into single instructions): a
// function returning an 8-float vector would change the ABI of the baseline
// build.
#define ORVANE_LOAD(v, p) std::memcpy(&(v), (p), sizeof(v))
#define ORVANE_STORE(p, v) std::memcpy((p), &(v), sizeof(v))

// The shuffles of one vector width (4 or 8 floats): interleaving two vectors
// (first and second half of the result), and splitting two vectors of
// interleaved complex values into real and imaginary parts, either in order
// or in reverse (for the partners of bins read from the top down). Written as
// macros over __builtin_shufflevector (GCC and clang both have it; its lanes
// are constants): as functions, the 8-float ones would pass vectors without
// AVX enabled. ORVANE_SHUFFLE(out, a, b, NAME) picks NAME_4 or NAME_8 by the
// width of out.
#define ORVANE_INTERLEAVE_LOW_4 0, 4, 1, 5
#define ORVANE_INTERLEAVE_HIGH_4 2, 6, 3, 7
#define ORVANE_REAL_4 0, 2, 4, 6
#define ORVANE_IMAG_4 1, 3, 5, 7
#define ORVANE_REAL_REVERSED_4 2, 0, 6, 4
#define ORVANE_IMAG_REVERSED_4 3, 1, 7, 5
#define ORVANE_INTERLEAVE_LOW_8 0, 8, 1, 9, 2, 10, 3, 11
#define ORVANE_INTERLEAVE_HIGH_8 4, 12, 5, 13, 6, 14, 7, 15
#define ORVANE_REAL_8 0, 2, 4, 6, 8, 10, 12, 14
#define ORVANE_IMAG_8 1, 3, 5, 7, 9, 11, 13, 15
#define ORVANE_REAL_REVERSED_8 6, 4, 2, 0, 14, 12, 10, 8
#define ORVANE_IMAG_REVERSED_8 7, 5, 3, 1, 15, 13, 11, 9
#define ORVANE_SHUFFLE(out, a, b, lanes)                \
  do {                                                  \
    if constexpr (sizeof(out) == 16)                    \
      (out) = __builtin_shufflevector(a, b, lanes##_4); \
    else                                                \
      (out) = __builtin_shufflevector(a, b, lanes##_8); \
  } while (false)
// The complex transform's input from two rings: windowed[2i] = l[i] * w[i]
// (real part), windowed[2i + 1] = r[i] * w[i] (imaginary part).
template <typename V>
[[gnu::always_inline]] inline void window_pair_body(float* windowed, const float* l, const float* r,
                                                    const float* window, uint32_t count) {
  constexpr uint32_t kW = sizeof(V) / sizeof(float);
  uint32_t i = 0;
  for (; i + kW <= count; i += kW) {
    V w, a, b;
    ORVANE_LOAD(w, window + i);
    ORVANE_LOAD(a, l + i);
    ORVANE_LOAD(b, r + i);
    a *= w;
    b *= w;
    V low, high;
    ORVANE_SHUFFLE(low, a, b, ORVANE_INTERLEAVE_LOW);
    ORVANE_SHUFFLE(high, a, b, ORVANE_INTERLEAVE_HIGH);
    ORVANE_STORE(windowed + 2 * i, low);
    ORVANE_STORE(windowed + 2 * i + kW, high);
  }
  for (; i < count; ++i) {
    windowed[2 * i] = l[i] * window[i];
    windowed[2 * i + 1] = r[i] * window[i];
  }
}

// Both channels' bin powers, interleaved (left, right per bin), from the
// pair's transform z (interleaved real and imaginary parts of 4096 bins): with a = z_k and b = z_(4096-k) (z_0 for
// k = 0), the left bin is (a + conj b) / 2 and the right (a - conj b) / 2i,
// so their powers, scaled as SpectrumAnalyzer scales them (|X / 1024|^2), are
// |(a + conj b) / 2048|^2 and |(a - conj b) / 2048|^2. Scaling by a power of
// two first is exact, as in bin_powers.
[[gnu::always_inline]] inline void split_one(float* powers, const float* z, uint32_t k) {
  constexpr uint32_t kMask = SpectrumAnalyzer::kSize - 1;
  constexpr float kScale = 0.00048828125f;  // 1/2048
  const uint32_t m = (SpectrumAnalyzer::kSize - k) & kMask;
  const float ar = z[2 * k], ai = z[2 * k + 1], br = z[2 * m], bi = z[2 * m + 1];
  const float sr = (ar + br) * kScale, si = (ai - bi) * kScale;
  const float dr = (ar - br) * kScale, di = (ai + bi) * kScale;
  powers[2 * k] = sr * sr + si * si;
  powers[2 * k + 1] = dr * dr + di * di;
}

template <typename V>
[[gnu::always_inline]] inline void split_powers_body(float* powers, const float* z) {
  constexpr uint32_t kN = SpectrumAnalyzer::kSize;
  constexpr uint32_t kW = sizeof(V) / sizeof(float);
  constexpr uint32_t kHalf = kW / 2;  // complex values per vector
  constexpr float kScale = 0.00048828125f;
  split_one(powers, z, 0);
  // kW bins k .. k + kW - 1 per step, with their partners 4096 - k down to
  // 4097 - k - kW read as two vectors and reordered.
  uint32_t k = 1;
  for (; k + kW <= kN / 2; k += kW) {
    V a0, a1, b0, b1;
    ORVANE_LOAD(a0, z + 2 * k);
    ORVANE_LOAD(a1, z + 2 * k + kW);
    ORVANE_LOAD(b0, z + 2 * (kN - k - (kHalf - 1)));
    ORVANE_LOAD(b1, z + 2 * (kN - k - (kW - 1)));
    V ar, ai, br, bi;
    ORVANE_SHUFFLE(ar, a0, a1, ORVANE_REAL);
    ORVANE_SHUFFLE(ai, a0, a1, ORVANE_IMAG);
    ORVANE_SHUFFLE(br, b0, b1, ORVANE_REAL_REVERSED);
    ORVANE_SHUFFLE(bi, b0, b1, ORVANE_IMAG_REVERSED);
    const V sr = (ar + br) * kScale, si = (ai - bi) * kScale;
    const V dr = (ar - br) * kScale, di = (ai + bi) * kScale;
    const V pl = sr * sr + si * si;
    const V pr = dr * dr + di * di;
    V low, high;
    ORVANE_SHUFFLE(low, pl, pr, ORVANE_INTERLEAVE_LOW);
    ORVANE_SHUFFLE(high, pl, pr, ORVANE_INTERLEAVE_HIGH);
    ORVANE_STORE(powers + 2 * k, low);
    ORVANE_STORE(powers + 2 * k + kW, high);
  }
  for (; k <= kN / 2; ++k) split_one(powers, z, k);
}

#undef ORVANE_LOAD
#undef ORVANE_STORE
#undef ORVANE_INTERLEAVE_LOW_4
#undef ORVANE_INTERLEAVE_HIGH_4
#undef ORVANE_REAL_4
#undef ORVANE_IMAG_4
#undef ORVANE_REAL_REVERSED_4
#undef ORVANE_IMAG_REVERSED_4
#undef ORVANE_INTERLEAVE_LOW_8
#undef ORVANE_INTERLEAVE_HIGH_8
#undef ORVANE_REAL_8
#undef ORVANE_IMAG_8
#undef ORVANE_REAL_REVERSED_8
#undef ORVANE_IMAG_REVERSED_8
#undef ORVANE_SHUFFLE

void window_pair_baseline(float* windowed, const float* l, const float* r, const float* window, uint32_t count) {
  window_pair_body<Float4>(windowed, l, r, window, count);
}

__attribute__((target("avx2"))) void window_pair_avx2(float* windowed, const float* l, const float* r,
                                                      const float* window, uint32_t count) {
  window_pair_body<Float8>(windowed, l, r, window, count);
}

void split_powers_baseline(float* powers, const float* z) { split_powers_body<Float4>(powers, z); }

__attribute__((target("avx2"))) void split_powers_avx2(float* powers, const float* z) {
  split_powers_body<Float8>(powers, z);
}

// The wider passes where the processor has them; every element is computed
// by the same operations in the same order at either width.
bool use_avx2() {
  const uint8_t level = simd_level();
  return level == kSimdAvx2 || level == kSimdAvx512;
}

void window_pair(float* windowed, const float* l, const float* r, const float* window, uint32_t count) {
  if (use_avx2()) {
    window_pair_avx2(windowed, l, r, window, count);
  } else {
    window_pair_baseline(windowed, l, r, window, count);
  }
}

void split_powers(float* powers, const float* z) {
  if (use_avx2()) {
    split_powers_avx2(powers, z);
  } else {
    split_powers_baseline(powers, z);
  }
}

// The symmetric Hann window, w[0] = w[4095] = 0, computed once for every
// analyser (its first construction, off the audio thread). The product with
// the rounded 2*pi comes first, then the division, all in 32-bit floats.
const std::array<float, SpectrumAnalyzer::kSize>& hann_window() {
  static const std::array<float, SpectrumAnalyzer::kSize> window = [] {
    std::array<float, SpectrumAnalyzer::kSize> w{};
    for (uint32_t i = 0; i < SpectrumAnalyzer::kSize; ++i) {
      const float angle = (static_cast<float>(i) * 6.2831855f) / 4095.0f;
      w[i] = 0.5f - 0.5f * std::cos(angle);
    }
    return w;
  }();
  return window;
}

}  // namespace

SpectrumBand spectrum_band(uint64_t band, uint64_t band_count, float sample_rate) {
  const float fs = sample_rate;
  const float base = std::min(0.45f * fs, 20000.0f) / 20.0f;
  const float bin_hz = fs * 0.000244140625f;  // fs / 4096
  const float n = static_cast<float>(band_count);
  const float low_hz = 20.0f * std::pow(base, static_cast<float>(band) / n);
  const float high_hz = 20.0f * std::pow(base, static_cast<float>(band + 1) / n);
  const uint64_t lo = std::min(saturating_cast<uint64_t>(std::floor(low_hz / bin_hz)), kLastBin);
  const uint64_t hi = saturating_cast<uint64_t>(std::ceil(high_hz / bin_hz));
  // Every band reads at least one bin, even where it is narrower than a bin.
  const uint64_t end = hi <= lo ? lo + 1 : std::min(hi, kLastBin + 1);
  return {low_hz, high_hz, static_cast<uint32_t>(lo), static_cast<uint32_t>(end)};
}

SpectrumDisplay::SpectrumDisplay(uint64_t band_count)
    : band_power_(make_buffer<float>(
          band_count > UINT64_MAX - 2 * kSmoothingReach ? UINT64_MAX : band_count + 2 * kSmoothingReach, 0.0f)),
      smoothed_(make_buffer<float>(band_count, 0.0f)),
      display_db_(make_buffer<float>(band_count, SpectrumAnalyzer::kFloorDb)),
      band_first_(make_buffer<uint32_t>(band_count, 0)),
      band_end_(make_buffer<uint32_t>(band_count, 1)),
      band_count_(band_count) {}

void SpectrumDisplay::reset() { std::fill(display_db_.begin(), display_db_.end(), SpectrumAnalyzer::kFloorDb); }

void SpectrumDisplay::layout_bands(float sample_rate) {
  for (uint64_t j = 0; j < band_count_; ++j) {
    const SpectrumBand band = spectrum_band(j, band_count_, sample_rate);
    band_first_[j] = band.first_bin;
    band_end_[j] = band.end_bin;
  }
  layout_rate_ = sample_rate;
}

namespace {

// The buffers of one display that its passes write: band powers with their
// zero padding, smoothed powers and levels.
struct DisplayBuffers {
  float* padded;  // band n's power at padded[n + reach]
  float* smoothed;
  float* display;
};

// Sums of `count` bins of two channels whose powers are interleaved (left,
// right per bin), each in exactly the order bin_sum adds one channel's: lane
// l of a channel sits at 2l (left) or 2l + 1 (right), and lanes combine the
// same way. One loop serves both channels of a band.
template <uint32_t Lanes>
[[gnu::always_inline]] inline void lane_sum_pair(const float* p, uint32_t count, float* left, float* right) {
  float lanes[2 * Lanes];
  for (uint32_t i = 0; i < 2 * Lanes; ++i) lanes[i] = p[i];
  uint32_t k = Lanes;
  for (; k + Lanes <= count; k += Lanes) {
    for (uint32_t i = 0; i < 2 * Lanes; ++i) lanes[i] += p[2 * k + i];
  }
  for (uint32_t width = Lanes / 2; width > 0; width /= 2) {
    for (uint32_t i = 0; i < 2 * width; ++i) lanes[i] += lanes[i + 2 * width];
  }
  float l = lanes[0], r = lanes[1];
  for (; k < count; ++k) {
    l += p[2 * k];
    r += p[2 * k + 1];
  }
  *left = l;
  *right = r;
}

[[gnu::always_inline]] inline void bin_sum_pair(const float* p, uint32_t count, float* left, float* right) {
  if (count >= 16) return lane_sum_pair<8>(p, count, left, right);
  if (count >= 4) return lane_sum_pair<4>(p, count, left, right);
  float l = 0.0f, r = 0.0f;
  for (uint32_t k = 0; k < count; ++k) {
    l += p[2 * k];
    r += p[2 * k + 1];
  }
  *left = l;
  *right = r;
}

// After the band sums: smoothing, decibels and ballistics of one display's n
// bands.
[[gnu::always_inline]] inline void finish_display(const DisplayBuffers& b, uint64_t n) {
  constexpr float kThreshold = SpectrumAnalyzer::kPowerThreshold;
  constexpr float kFloor = SpectrumAnalyzer::kFloorDb;
  constexpr float kCeiling = SpectrumAnalyzer::kCeilingDb;
  constexpr float kFall = SpectrumAnalyzer::kFallDb;
  const float* padded = b.padded;
  float* smoothed = b.smoothed;
  float* display = b.display;
  // All band powers are in place before any band is smoothed. Weights 1, 2,
  // 3, 2, 1 around the band, over 3 (not 9); the zeros beside the first and
  // last bands stand for the neighbours they lack. Powers up to the
  // threshold, and NaN ones (from non-finite samples), are replaced by the
  // threshold: about -140 dB, a level that moves the display exactly as the
  // floor would (whatever lies below the floor is clamped to it).
  for (uint64_t i = 0; i < n; ++i) {
    const float weighted =
        padded[i] + 2.0f * padded[i + 1] + 3.0f * padded[i + 2] + 2.0f * padded[i + 3] + padded[i + 4];
    const float s = weighted / 3.0f;
    smoothed[i] = s > kThreshold ? s : kThreshold;
  }
  // Decibels and ballistics in a loop of their own: the compiler vectorises
  // each loop apart, not the two as one.
  for (uint64_t i = 0; i < n; ++i) {
    const float level = power_decibels(smoothed[i]);
    const float previous = display[i];
    const float fallen = previous - kFall;
    const float fallen_or_level = fallen > level ? fallen : level;
    const float next = level >= previous ? level : fallen_or_level;
    const float above_floor = next < kFloor ? kFloor : next;
    display[i] = above_floor > kCeiling ? kCeiling : above_floor;
  }
}

// One signal's display from its bin powers (bands first[j] to end[j] - 1).
[[gnu::always_inline]] inline void display_passes(const float* power, const uint32_t* first, const uint32_t* end,
                                                  const DisplayBuffers& b, uint64_t n, uint64_t reach) {
  float* band_power = b.padded + reach;
  for (uint64_t j = 0; j < n; ++j) band_power[j] = bin_sum(power + first[j], end[j] - first[j]);
  finish_display(b, n);
}

// Two signals' displays from their interleaved bin powers, on one layout.
[[gnu::always_inline]] inline void pair_passes(const float* powers, const uint32_t* first, const uint32_t* end,
                                               const DisplayBuffers& left, const DisplayBuffers& right, uint64_t n,
                                               uint64_t reach) {
  float* l = left.padded + reach;
  float* r = right.padded + reach;
  for (uint64_t j = 0; j < n; ++j) bin_sum_pair(powers + 2 * first[j], end[j] - first[j], l + j, r + j);
  finish_display(left, n);
  finish_display(right, n);
}

void display_passes_baseline(const float* power, const uint32_t* first, const uint32_t* end, const DisplayBuffers& b,
                             uint64_t n, uint64_t reach) {
  display_passes(power, first, end, b, n, reach);
}

__attribute__((target("avx2"))) void display_passes_avx2(const float* power, const uint32_t* first, const uint32_t* end,
                                                         const DisplayBuffers& b, uint64_t n, uint64_t reach) {
  display_passes(power, first, end, b, n, reach);
}

void pair_passes_baseline(const float* powers, const uint32_t* first, const uint32_t* end, const DisplayBuffers& left,
                          const DisplayBuffers& right, uint64_t n, uint64_t reach) {
  pair_passes(powers, first, end, left, right, n, reach);
}

__attribute__((target("avx2"))) void pair_passes_avx2(const float* powers, const uint32_t* first, const uint32_t* end,
                                                      const DisplayBuffers& left, const DisplayBuffers& right,
                                                      uint64_t n, uint64_t reach) {
  pair_passes(powers, first, end, left, right, n, reach);
}

}  // namespace

void SpectrumDisplay::show(const float* power, float sample_rate) {
  // The layout depends on the sample rate alone. A NaN rate never compares
  // equal, so it is laid out afresh each time (every band on bin 0).
  if (sample_rate != layout_rate_) layout_bands(sample_rate);
  const DisplayBuffers b{band_power_.data(), smoothed_.data(), display_db_.data()};
  if (use_avx2()) {
    display_passes_avx2(power, band_first_.data(), band_end_.data(), b, band_count_, kSmoothingReach);
  } else {
    display_passes_baseline(power, band_first_.data(), band_end_.data(), b, band_count_, kSmoothingReach);
  }
}

void SpectrumDisplay::show_pair(SpectrumDisplay& right, const float* powers, float sample_rate) {
  if (sample_rate != layout_rate_) layout_bands(sample_rate);
  const DisplayBuffers l{band_power_.data(), smoothed_.data(), display_db_.data()};
  const DisplayBuffers r{right.band_power_.data(), right.smoothed_.data(), right.display_db_.data()};
  if (use_avx2()) {
    pair_passes_avx2(powers, band_first_.data(), band_end_.data(), l, r, band_count_, kSmoothingReach);
  } else {
    pair_passes_baseline(powers, band_first_.data(), band_end_.data(), l, r, band_count_, kSmoothingReach);
  }
}

SpectrumAnalyzer::SpectrumAnalyzer(uint64_t band_count)
    : fft_(kSize),
      ring_(make_buffer<float>(kSize, 0.0f)),
      magnitudes_(make_buffer<float>(kBins, 0.0f)),
      power_(make_buffer<float>(kBins, 0.0f)),
      display_(band_count) {
  hann_window();
}

std::span<const float> SpectrumAnalyzer::window() const { return hann_window(); }

std::span<const float> SpectrumAnalyzer::magnitudes() const {
  const std::span<const std::complex<float>> bins = fft_.output();
  for (uint32_t k = 0; k < kBins; ++k) {
    const float re = bins[k].real();
    const float im = bins[k].imag();
    magnitudes_[k] = std::sqrt(re * re + im * im);
  }
  return magnitudes_;
}

void SpectrumAnalyzer::push(std::span<const float> samples) {
  write_pos_ = ring_push(ring_.data(), write_pos_, samples);
}

void SpectrumAnalyzer::reset() {
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  display_.reset();
  write_pos_ = 0;
}

void SpectrumAnalyzer::update(std::span<float> out, float sample_rate) {
  if (sample_rate <= 0.0f || out.size() != band_count()) return;

  // Window the ring from its oldest sample (at write_pos_) to its newest, in
  // two runs split where the ring wraps.
  {
    const float* __restrict ring = ring_.data();
    const float* __restrict window = hann_window().data();
    float* __restrict windowed = fft_.input().data();
    const uint32_t first_run = kSize - static_cast<uint32_t>(write_pos_);
    window_run(windowed, ring + write_pos_, window, first_run);
    window_run(windowed + first_run, ring, window + first_run, kSize - first_run);
  }
  fft_.forward();
  bin_powers(power_.data(), reinterpret_cast<const float*>(fft_.output().data()), kBins);
  display_.show(power_.data(), sample_rate);
  std::copy(display_.display_db().begin(), display_.display_db().end(), out.begin());
}

StereoSpectrumAnalyzer::StereoSpectrumAnalyzer(uint64_t band_count)
    : fft_(kSize),
      rings_{make_buffer<float>(kSize, 0.0f), make_buffer<float>(kSize, 0.0f)},
      powers_(make_buffer<float>(2 * kBins, 0.0f)),
      displays_{SpectrumDisplay(band_count), SpectrumDisplay(band_count)} {
  hann_window();
}

void StereoSpectrumAnalyzer::push(std::span<const float> left, std::span<const float> right) {
  const size_t n = std::min(left.size(), right.size());
  ring_push(rings_[1].data(), write_pos_, right.first(n));
  write_pos_ = ring_push(rings_[0].data(), write_pos_, left.first(n));
}

void StereoSpectrumAnalyzer::reset() {
  for (auto& ring : rings_) std::fill(ring.begin(), ring.end(), 0.0f);
  for (auto& display : displays_) display.reset();
  write_pos_ = 0;
}

void StereoSpectrumAnalyzer::update(std::span<float> out_left, std::span<float> out_right, float sample_rate) {
  if (sample_rate <= 0.0f || out_left.size() != band_count() || out_right.size() != band_count()) return;
  {
    const float* window = hann_window().data();
    float* windowed = reinterpret_cast<float*>(fft_.input().data());
    const uint32_t first_run = kSize - static_cast<uint32_t>(write_pos_);
    const float* l = rings_[0].data();
    const float* r = rings_[1].data();
    window_pair(windowed, l + write_pos_, r + write_pos_, window, first_run);
    window_pair(windowed + 2 * first_run, l, r, window + first_run, kSize - first_run);
  }
  fft_.forward();
  split_powers(powers_.data(), reinterpret_cast<const float*>(fft_.output().data()));
  displays_[0].show_pair(displays_[1], powers_.data(), sample_rate);
  std::copy(displays_[0].display_db().begin(), displays_[0].display_db().end(), out_left.begin());
  std::copy(displays_[1].display_db().begin(), displays_[1].display_db().end(), out_right.begin());
}

SpectrumAnalyzer spectrum_analyzer_new(uint64_t band_count) { return SpectrumAnalyzer(band_count); }

}  // namespace orvane::dsp
