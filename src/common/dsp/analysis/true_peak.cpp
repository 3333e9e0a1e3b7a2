#include "common/dsp/analysis/true_peak.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/base/fatal.h"
#include "common/dsp/kernels.h"

namespace orvane::dsp {
namespace {

constexpr uint32_t kTaps = TruePeakMeter::kTaps;

// Four phases side by side. Lane-wise vector arithmetic is the scalar
// arithmetic of each lane (no fused multiply-add: -ffp-contract=off), so every
// phase keeps its own summation order; SSE2 is part of the x86-64 baseline.
using Lanes = float __attribute__((vector_size(16)));
constexpr uint32_t kLanes = 4;

// Phases per row of a tap group: factors 1 and 2 use one group with unused
// lanes (zero taps), 4 one full group, 8 two.
constexpr uint32_t stride_of(uint32_t factor) { return factor < kLanes ? kLanes : factor; }

// Rows of every factor, phase-interleaved: taps[offset + k * stride + p] is
// tap k of phase p. Offsets of factors 1, 2, 4 and 8: 0, 64, 128, 192.
struct alignas(16) TapBank {
  float taps[kTaps * (4 + 4 + 4 + 8)] = {};
  // Per factor (index log2): the largest sum of |tap| over the rows, times
  // 1 + 1e-5. A phase sums 16 single-precision products, so its computed
  // |value| is within (1 + 17 * 2^-24) of sum |tap| * |sample| <= that sum
  // times the largest |sample|.
  double reach[4] = {};
  // Per factor (index log2): bound[k] is the largest |tap k| over the rows,
  // so sum over k of bound[k] * |sample k| bounds every phase of a step.
  float bound[4][kTaps] = {};
  // Per factor (index log2): the largest |sum of a row's taps| (about 1),
  // raised by 1e-6 so that its rounding to single precision stays above it.
  float row_sum[4] = {};

  static constexpr uint32_t offset(uint32_t factor) {
    return factor == 1 ? 0 : factor == 2 ? kTaps * 4 : factor == 4 ? kTaps * 8 : kTaps * 12;
  }

  TapBank() {
    for (uint32_t factor : {1u, 2u, 4u, 8u}) {
      design(factor, taps + offset(factor));
      const uint32_t stride = stride_of(factor);
      double widest = 0.0;
      for (uint32_t k = 0; k < kTaps; ++k) {
        float largest = 0.0f;
        for (uint32_t p = 0; p < factor; ++p) largest = std::max(largest, std::fabs(taps[offset(factor) + k * stride + p]));
        bound[std::countr_zero(factor)][k] = largest;
      }
      double largest_sum = 0.0;
      for (uint32_t p = 0; p < factor; ++p) {
        double sum = 0.0, signed_sum = 0.0;
        for (uint32_t k = 0; k < kTaps; ++k) {
          sum += std::fabs(static_cast<double>(taps[offset(factor) + k * stride + p]));
          signed_sum += static_cast<double>(taps[offset(factor) + k * stride + p]);
        }
        widest = std::max(widest, sum);
        largest_sum = std::max(largest_sum, std::fabs(signed_sum));
      }
      row_sum[std::countr_zero(factor)] = static_cast<float>(largest_sum * (1.0 + 1e-6));
      reach[std::countr_zero(factor)] = widest * (1.0 + 1e-5);
    }
  }

  // Windowed sinc with its cutoff at 0.9 of the input Nyquist frequency, a
  // 16-sample Hann window, each row normalised to unit gain at 0 Hz; all in
  // double precision, rounded to single precision at the end.
  static void design(uint32_t factor, float* out) {
    constexpr double kPi = std::numbers::pi;
    const uint32_t stride = stride_of(factor);
    for (uint32_t p = 0; p < factor; ++p) {
      const double frac = static_cast<double>(p) / static_cast<double>(factor);
      double row[kTaps];
      double sum = 0.0;
      for (uint32_t j = 0; j < kTaps; ++j) {
        const double d = (static_cast<double>(j) - 8.0) - frac;
        // 2.827433388230814 = 0.9·π.
        const double s = std::fabs(d) < 1e-12 ? 0.9 : std::sin(d * 2.827433388230814) / (d * kPi);
        const double u = (d + 8.0) * 0.0625;
        const double w = (u >= 0.0 && u <= 1.0) ? 0.5 - 0.5 * std::cos(2.0 * kPi * u) : 0.0;
        row[j] = s * w;
        sum += row[j];
      }
      if (std::fabs(sum) > 1e-12) {
        for (double& t : row) t /= sum;
      }
      for (uint32_t j = 0; j < kTaps; ++j) out[j * stride + p] = static_cast<float>(row[j]);
    }
  }
};

// Built on first use and never changed; a function-local static so that no
// order of static initialisation can see it half built.
const TapBank& tap_bank() {
  static const TapBank bank;
  return bank;
}

// One step for a fixed factor: `newest` points at the newest sample, older
// ones below it. Each phase accumulates from 0 in the order k = 0..15.
template <uint32_t F>
float interpolated_peak(const float* taps, const float* newest) {
  constexpr uint32_t kGroups = stride_of(F) / kLanes;
  Lanes acc[kGroups] = {};
  for (uint32_t k = 0; k < kTaps; ++k) {
    const float h = newest[-static_cast<int>(k)];
    const Lanes hv = {h, h, h, h};
    for (uint32_t g = 0; g < kGroups; ++g) {
      Lanes t;
      __builtin_memcpy(&t, taps + (k * kGroups + g) * kLanes, sizeof t);
      acc[g] = acc[g] + t * hv;
    }
  }
  float peak = 0.0f;
  for (uint32_t p = 0; p < F; ++p) {
    const float a = std::fabs(acc[p / kLanes][p % kLanes]);
    if (a > peak) peak = a;  // false for NaN: a NaN phase is skipped
  }
  return peak;
}

// Eight steps at once where the processor has the lanes (AVX2 or AVX-512):
// each phase's estimates of eight successive steps side by side, the tap
// broadcast and the samples read as they lie in the line, so no lane needs
// a shuffle. Each lane sums exactly as interpolated_peak does (k = 0..15 from
// 0, every product and sum rounded on its own), so the estimates are the
// same bits, and their largest is the same.
bool wide_lanes() {
  const std::uint8_t level = simd_level();
  return level == kSimdAvx2 || level == kSimdAvx512;
}

// The largest estimate of the steps whose newest samples are line[0 .. n),
// older samples below them in `line`, from `peak`. Phases that are NaN are
// skipped: max_ps answers its second operand (the running largest) for them.
template <uint32_t F>
__attribute__((target("avx2"))) double wide_run_peak(const float* taps, const float* line, size_t n, double peak) {
  constexpr uint32_t kStride = stride_of(F);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  __m256 most = _mm256_setzero_ps();
  size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    for (uint32_t p = 0; p < F; ++p) {
      __m256 acc = _mm256_setzero_ps();
      for (uint32_t k = 0; k < kTaps; ++k) {
        const __m256 t = _mm256_broadcast_ss(taps + k * kStride + p);
        acc = _mm256_add_ps(acc, _mm256_mul_ps(t, _mm256_loadu_ps(line + j - k)));
      }
      most = _mm256_max_ps(_mm256_andnot_ps(sign, acc), most);
    }
  }
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, most);
  float largest = 0.0f;
  for (const float v : lanes) largest = std::max(largest, v);
  peak = std::max(peak, static_cast<double>(largest));
  for (; j < n; ++j) peak = std::max(peak, static_cast<double>(interpolated_peak<F>(taps, line + j)));
  return peak;
}

// Each step's estimate (the largest |phase|, NaN phases skipped, 0 for none)
// for the steps whose newest samples are line[0 .. n), as in wide_run_peak.
template <uint32_t F>
__attribute__((target("avx2"))) void wide_run_estimates(const float* taps, const float* line, size_t n,
                                                        double* out) {
  constexpr uint32_t kStride = stride_of(F);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    __m256 most = _mm256_setzero_ps();
    for (uint32_t p = 0; p < F; ++p) {
      __m256 acc = _mm256_setzero_ps();
      for (uint32_t k = 0; k < kTaps; ++k) {
        const __m256 t = _mm256_broadcast_ss(taps + k * kStride + p);
        acc = _mm256_add_ps(acc, _mm256_mul_ps(t, _mm256_loadu_ps(line + j - k)));
      }
      most = _mm256_max_ps(_mm256_andnot_ps(sign, acc), most);
    }
    const __m128 low = _mm256_castps256_ps128(most);
    const __m128 high = _mm256_extractf128_ps(most, 1);
    _mm256_storeu_pd(out + j, _mm256_cvtps_pd(low));
    _mm256_storeu_pd(out + j + 4, _mm256_cvtps_pd(high));
  }
  for (; j < n; ++j) out[j] = static_cast<double>(interpolated_peak<F>(taps, line + j));
}

// The largest over eight steps (newest samples line[0 .. 8)) of a bound on
// their estimates that is tight where the signal changes little around the
// interpolated points. With c = line[j - 8] (the sample at the centre of
// every row), a row's value is exactly c * sum(t) + sum over k of
// t[k] * (line[j - k] - c), so its magnitude is at most
//   |c| * row_sum + sum over k of bound[k] * |line[j - k] - c|,
// bound[k] being the largest |tap k| over the rows. Four partial sums (k
// modulo 4) keep the chain of additions short; every term is non-negative,
// so any order of summation stays within the rounding margin of the caller.
// A NaN or infinite sample makes the bound NaN or infinite, which passes no
// skip test.
__attribute__((target("avx2"))) float wide_step_bound(const float* bound, float row_sum, const float* line) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 c = _mm256_loadu_ps(line - 8);
  __m256 part[4] = {_mm256_mul_ps(_mm256_set1_ps(row_sum), _mm256_andnot_ps(sign, c)), _mm256_setzero_ps(),
                    _mm256_setzero_ps(), _mm256_setzero_ps()};
  for (uint32_t k = 0; k < kTaps; ++k) {
    if (k == 8) continue;  // line[j - 8] - c is 0
    const __m256 b = _mm256_broadcast_ss(bound + k);
    const __m256 d = _mm256_andnot_ps(sign, _mm256_sub_ps(_mm256_loadu_ps(line - k), c));
    part[k % 4] = _mm256_add_ps(part[k % 4], _mm256_mul_ps(b, d));
  }
  const __m256 acc = _mm256_add_ps(_mm256_add_ps(part[0], part[1]), _mm256_add_ps(part[2], part[3]));
  // A NaN lane must survive the reduction: max_ps answers its second
  // operand when either is NaN, so NaN lanes are carried by an unordered
  // compare instead.
  const __m256 nan_lanes = _mm256_cmp_ps(acc, acc, _CMP_UNORD_Q);
  if (_mm256_movemask_ps(nan_lanes) != 0) return std::numeric_limits<float>::quiet_NaN();
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
  return _mm_cvtss_f32(m);
}

// As wide_step_bound for the bound sum over k of bound[k] * |line[j - k]|:
// tighter than the smooth bound where neighbouring samples differ as much as
// they are large (noise, high frequencies).
__attribute__((target("avx2"))) float wide_level_bound(const float* bound, const float* line) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  __m256 part[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
  for (uint32_t k = 0; k < kTaps; ++k) {
    const __m256 b = _mm256_broadcast_ss(bound + k);
    part[k % 4] = _mm256_add_ps(part[k % 4], _mm256_mul_ps(b, _mm256_andnot_ps(sign, _mm256_loadu_ps(line - k))));
  }
  const __m256 acc = _mm256_add_ps(_mm256_add_ps(part[0], part[1]), _mm256_add_ps(part[2], part[3]));
  const __m256 nan_lanes = _mm256_cmp_ps(acc, acc, _CMP_UNORD_Q);
  if (_mm256_movemask_ps(nan_lanes) != 0) return std::numeric_limits<float>::quiet_NaN();
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
  return _mm_cvtss_f32(m);
}

// Whether the samples x[1 .. 8 * chunks) move less from one to the next than
// they are large (sum of |x[i] - x[i - 1]| below sum of |x[i]|): then the
// smooth bound is the tighter one. Only the choice of bound depends on it,
// never a reading; NaN sums answer false.
__attribute__((target("avx2"))) bool smooth_material(const float* x, size_t chunks) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  __m256 moves = _mm256_setzero_ps(), levels = _mm256_setzero_ps();
  for (size_t c = 0; c + 1 < chunks; ++c) {
    const __m256 h = _mm256_loadu_ps(x + 1 + 8 * c);
    moves = _mm256_add_ps(moves, _mm256_andnot_ps(sign, _mm256_sub_ps(h, _mm256_loadu_ps(x + 8 * c))));
    levels = _mm256_add_ps(levels, _mm256_andnot_ps(sign, h));
  }
  alignas(32) float m[8], l[8];
  _mm256_store_ps(m, moves);
  _mm256_store_ps(l, levels);
  float sum_m = 0.0f, sum_l = 0.0f;
  for (int i = 0; i < 8; ++i) sum_m += m[i], sum_l += l[i];
  return sum_m < sum_l;
}

// The largest |sample| of each whole chunk of eight in from[0 .. 8 * chunks)
// into out[0 .. chunks). NaN samples fall out (max_ps answers its second
// operand, 0, for them), as they do in a scalar running maximum from 0.
__attribute__((target("avx2"))) void chunk_maxima(const float* from, size_t chunks, float* out) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 zero = _mm256_setzero_ps();
  for (size_t c = 0; c < chunks; ++c) {
    const __m256 a = _mm256_max_ps(_mm256_andnot_ps(sign, _mm256_loadu_ps(from + 8 * c)), zero);
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    out[c] = _mm_cvtss_f32(m);
  }
}

// Whether no step of a stretch whose bound (over its reach) is `bound` can
// exceed `peak`. A phase sums 16 single-precision products, as does the
// bound, so each is within (1 + 17 * 2^-24) of its exact value; the factor
// 1 + 1e-5 covers both, and the small constant products flushed to zero near
// the bottom of the single-precision range. NaN never passes.
inline bool cannot_pass(double bound, double peak) { return bound * (1.0 + 1e-5) + 1e-30 <= peak; }

}  // namespace

TruePeakMeter::TruePeakMeter(uint32_t requested_factor) : factor_(factor_for(requested_factor)) {
  taps_ = tap_bank().taps + TapBank::offset(factor_);
  reach_ = tap_bank().reach[std::countr_zero(factor_)];
}

double TruePeakMeter::block_peak(std::span<const float> x) {
  double peak = 0.0;
  if (factor_ == 1) {
    for (const float s : x) peak = std::max(peak, process(s));
    return peak;
  }
  if (factor_ >= 4 && wide_lanes()) return wide_block_peak(x);
  // Runs of 16: the estimates of a run reach back over the run and the 15
  // samples before it, all in the history or the run.
  size_t i = 0;
  while (i < x.size()) {
    const size_t run = std::min<size_t>(kTaps, x.size() - i);
    float most = 0.0f;
    // The 15 newest samples of the history (the 16th leaves it with the
    // run's first sample), then the run.
    for (uint32_t k = 1; k < kTaps; ++k) most = std::max(most, std::fabs(history_[position_ + k]));
    for (size_t j = 0; j < run; ++j) most = std::max(most, std::fabs(x[i + j]));
    // NaN samples fall out of `most`; every estimate they reach reads 0,
    // which no bound needs to cover. A run of zeros reads exactly 0; the
    // small constant covers products flushed to zero near the bottom of the
    // single-precision range.
    if (most == 0.0f || static_cast<double>(most) * reach_ + 1e-30 <= peak) {
      for (size_t j = 0; j < run; ++j) {
        history_[position_] = x[i + j];
        history_[position_ + kTaps] = x[i + j];
        position_ = (position_ + 1) & (kTaps - 1);
      }
    } else if (factor_ >= 4 && wide_lanes()) {
      // The 15 samples before the run, then the run, in one line.
      float line[2 * kTaps - 1];
      for (uint32_t k = 0; k + 1 < kTaps; ++k) line[k] = history_[position_ + 1 + k];
      for (size_t j = 0; j < run; ++j) {
        line[kTaps - 1 + j] = x[i + j];
        history_[position_] = x[i + j];
        history_[position_ + kTaps] = x[i + j];
        position_ = (position_ + 1) & (kTaps - 1);
      }
      const float* newest = line + (kTaps - 1);
      peak = factor_ == 4 ? wide_run_peak<4>(taps_, newest, run, peak) : wide_run_peak<8>(taps_, newest, run, peak);
    } else {
      for (size_t j = 0; j < run; ++j) peak = std::max(peak, process(x[i + j]));
    }
    i += run;
  }
  return peak;
}

double TruePeakMeter::wide_block_peak(std::span<const float> x) {
  // Groups of eight steps, a segment of up to kSegment steps at a time. A
  // group's estimates reach back 15 samples before its first step.
  constexpr size_t kGroup = 8;
  constexpr size_t kSegment = 512;
  const float* bound = tap_bank().bound[std::countr_zero(factor_)];
  const float row_sum = tap_bank().row_sum[std::countr_zero(factor_)];
  // The 15 samples before the block, then its first 16: the newest samples
  // of the steps 0..15 with their history.
  float line[2 * kTaps - 1] = {};
  for (uint32_t k = 0; k + 1 < kTaps; ++k) line[k] = history_[position_ + 1 + k];
  for (size_t j = 0; j < std::min<size_t>(kTaps, x.size()); ++j) line[kTaps - 1 + j] = x[j];
  // The newest sample of step j, older ones below it.
  const auto newest_of = [&](size_t j) { return j < kTaps ? line + (kTaps - 1) + j : x.data() + j; };
  const auto group_peak = [&](size_t j, size_t m, double peak) {
    return factor_ == 4 ? wide_run_peak<4>(taps_, newest_of(j), m, peak) : wide_run_peak<8>(taps_, newest_of(j), m, peak);
  };

  double peak = 0.0;
  for (size_t at = 0; at < x.size(); at += kSegment) {
    const size_t steps = std::min(kSegment, x.size() - at);
    const size_t groups = (steps + kGroup - 1) / kGroup;
    // |sample| maxima of the chunks of eight ahead of each group; chunks 0
    // and 1 are the 15 samples before the segment (the first 8 of them alone
    // are chunk 0 when they start the block: one sample more does no harm).
    float chunk[kSegment / kGroup + 2];
    const auto most_of = [](const float* from, size_t n) {
      float most = 0.0f;
      for (size_t i = 0; i < n; ++i) most = std::max(most, std::fabs(from[i]));  // NaN falls out
      return most;
    };
    if (at == 0) {
      chunk[0] = most_of(line, 7);
      chunk[1] = most_of(line + 7, 8);
    } else {
      chunk[0] = most_of(x.data() + at - 16, 8);
      chunk[1] = most_of(x.data() + at - 8, 8);
    }
    const size_t whole = steps / kGroup;
    chunk_maxima(x.data() + at, whole, chunk + 2);
    const bool smooth = smooth_material(x.data() + at, whole);
    if (whole < groups) chunk[whole + 2] = most_of(x.data() + at + whole * kGroup, steps - whole * kGroup);
    // A group's reach: its chunk and the two before it. The group that may
    // hold the segment's largest estimate goes first, so that the others are
    // measured against a peak already high.
    double reach[kSegment / kGroup];
    size_t first = 0;
    for (size_t g = 0; g < groups; ++g) {
      reach[g] = static_cast<double>(std::max({chunk[g], chunk[g + 1], chunk[g + 2]})) * reach_;
      if (reach[g] > reach[first]) first = g;
    }
    const auto visit = [&](size_t g) {
      const size_t j = at + g * kGroup;
      const size_t m = std::min(kGroup, steps - g * kGroup);
      // A NaN sample falls out of the chunk maxima; every estimate it
      // reaches reads 0, which no bound needs to cover. A stretch of zeros
      // reads exactly 0.
      const double r = reach[g];
      if (r == 0.0 || cannot_pass(r, peak)) return;
      // The step bound holds for the exact sums; a computed estimate may
      // differ from its exact sum by 17 * 2^-24 of sum |tap| * |sample|,
      // which r bounds: 2e-6 * r covers it.
      if (m == kGroup) {
        const float b = smooth ? wide_step_bound(bound, row_sum, newest_of(j)) : wide_level_bound(bound, newest_of(j));
        if (cannot_pass(static_cast<double>(b) + 2e-6 * r, peak)) return;
      }
      peak = group_peak(j, m, peak);
    };
    visit(first);
    for (size_t g = 0; g < groups; ++g) {
      if (g != first) visit(g);
    }
  }

  // The history as feeding every sample leaves it: the newest 16.
  const size_t n = x.size();
  const size_t keep = std::min<size_t>(kTaps, n);
  position_ = static_cast<uint32_t>((position_ + (n - keep)) & (kTaps - 1));
  for (size_t i = n - keep; i < n; ++i) {
    history_[position_] = x[i];
    history_[position_ + kTaps] = x[i];
    position_ = (position_ + 1) & (kTaps - 1);
  }
  return peak;
}

void TruePeakMeter::estimates(std::span<const float> x, double* out) {
  if (factor_ == 1) {
    // |x|, a NaN sample reading 0, as process() gives it; the choice made
    // in float before the widening, so the loop runs in vector lanes.
    for (size_t i = 0; i < x.size(); ++i) {
      const float a = std::fabs(x[i]);
      out[i] = static_cast<double>(a > 0.0f ? a : 0.0f);
    }
    return;
  }
  if (factor_ < 4 || !wide_lanes()) {
    for (size_t i = 0; i < x.size(); ++i) out[i] = process(x[i]);
    return;
  }
  size_t i = 0;
  while (i < x.size()) {
    const size_t run = std::min<size_t>(kTaps, x.size() - i);
    // The 15 samples before the run, then the run, in one line.
    float line[2 * kTaps - 1];
    for (uint32_t k = 0; k + 1 < kTaps; ++k) line[k] = history_[position_ + 1 + k];
    for (size_t j = 0; j < run; ++j) {
      line[kTaps - 1 + j] = x[i + j];
      history_[position_] = x[i + j];
      history_[position_ + kTaps] = x[i + j];
      position_ = (position_ + 1) & (kTaps - 1);
    }
    const float* newest = line + (kTaps - 1);
    if (factor_ == 4) {
      wide_run_estimates<4>(taps_, newest, run, out + i);
    } else {
      wide_run_estimates<8>(taps_, newest, run, out + i);
    }
    i += run;
  }
}

float TruePeakMeter::tap(uint32_t phase, uint32_t k) const {
  if (phase >= factor_ || k >= kTaps) fatal("true-peak tap index out of bounds");
  return taps_[k * stride_of(factor_) + phase];
}

double TruePeakMeter::process(float x) {
  if (factor_ == 1) {
    // |x|, except that a NaN sample reads 0 as it does at every other factor.
    const float a = std::fabs(x);
    return a > 0.0f ? static_cast<double>(a) : 0.0;
  }
  history_[position_] = x;
  history_[position_ + kTaps] = x;
  const float* newest = history_.data() + position_ + kTaps;
  float peak = 0.0f;
  switch (factor_) {
    case 2:
      peak = interpolated_peak<2>(taps_, newest);
      break;
    case 4:
      peak = interpolated_peak<4>(taps_, newest);
      break;
    default:
      peak = interpolated_peak<8>(taps_, newest);
      break;
  }
  position_ = (position_ + 1) & (kTaps - 1);
  return static_cast<double>(peak);
}

void TruePeakMeter::reset() {
  history_.fill(0.0f);
  position_ = 0;
}

}  // namespace orvane::dsp
