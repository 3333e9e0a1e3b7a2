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

  static constexpr uint32_t offset(uint32_t factor) {
    return factor == 1 ? 0 : factor == 2 ? kTaps * 4 : factor == 4 ? kTaps * 8 : kTaps * 12;
  }

  TapBank() {
    for (uint32_t factor : {1u, 2u, 4u, 8u}) {
      design(factor, taps + offset(factor));
      const uint32_t stride = stride_of(factor);
      double widest = 0.0;
      for (uint32_t p = 0; p < factor; ++p) {
        double sum = 0.0;
        for (uint32_t k = 0; k < kTaps; ++k) sum += std::fabs(static_cast<double>(taps[offset(factor) + k * stride + p]));
        widest = std::max(widest, sum);
      }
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

// The largest |phase| of the 8 * G steps whose newest samples are
// at[0 .. 8 * G), older samples below them, lane by lane over the groups of
// eight; NaN phases are skipped (max_ps answers its second operand for them)
// and no lane is NaN. Every phase of every group keeps its own chain of sums,
// k = 0..15 from 0, but the chains run side by side on each loaded stretch
// of samples, so no add waits on another chain's: F * G chains cover the
// latency of the adds.
template <uint32_t F, uint32_t G = 1>
__attribute__((target("avx2"), always_inline)) inline __m256 wide_group_most(const float* taps, const float* at) {
  constexpr uint32_t kStride = stride_of(F);
  __m256 acc[G][F];
  for (uint32_t g = 0; g < G; ++g) {
    for (uint32_t p = 0; p < F; ++p) acc[g][p] = _mm256_setzero_ps();
  }
  for (uint32_t k = 0; k < kTaps; ++k) {
    __m256 x[G];
    for (uint32_t g = 0; g < G; ++g) x[g] = _mm256_loadu_ps(at + 8 * g - k);
    for (uint32_t p = 0; p < F; ++p) {
      const __m256 t = _mm256_broadcast_ss(taps + k * kStride + p);
      for (uint32_t g = 0; g < G; ++g) acc[g][p] = _mm256_add_ps(acc[g][p], _mm256_mul_ps(t, x[g]));
    }
  }
  const __m256 sign = _mm256_set1_ps(-0.0f);
  __m256 most = _mm256_setzero_ps();
  for (uint32_t g = 0; g < G; ++g) {
    for (uint32_t p = 0; p < F; ++p) most = _mm256_max_ps(_mm256_andnot_ps(sign, acc[g][p]), most);
  }
  return most;
}

// The largest estimate of the steps whose newest samples are line[0 .. n),
// older samples below them in `line`, from `peak`.
template <uint32_t F>
__attribute__((target("avx2"))) double wide_run_peak(const float* taps, const float* line, size_t n, double peak) {
  // Factor 4 gives four chains per group of eight steps; two groups at once
  // give the eight that keep the adders busy.
  constexpr uint32_t kPair = F < 8 ? 2 : 1;
  __m256 most = _mm256_setzero_ps();
  size_t j = 0;
  for (; j + 8 * kPair <= n; j += 8 * kPair) most = _mm256_max_ps(wide_group_most<F, kPair>(taps, line + j), most);
  for (; j + 8 <= n; j += 8) most = _mm256_max_ps(wide_group_most<F>(taps, line + j), most);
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
  size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256 most = wide_group_most<F>(taps, line + j);
    const __m128 low = _mm256_castps256_ps128(most);
    const __m128 high = _mm256_extractf128_ps(most, 1);
    _mm256_storeu_pd(out + j, _mm256_cvtps_pd(low));
    _mm256_storeu_pd(out + j + 4, _mm256_cvtps_pd(high));
  }
  for (; j < n; ++j) out[j] = static_cast<double>(interpolated_peak<F>(taps, line + j));
}

// The largest |sample| of each chunk of `size` in from[0 .. n) (the last
// chunk may be shorter) into out. NaN samples fall out, as they do in a
// running maximum from 0 (max_ps answers its second operand for them).
__attribute__((target("avx2"))) void chunk_maxima(const float* from, size_t n, size_t size, float* out) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  for (size_t c = 0; c * size < n; ++c) {
    const size_t begin = c * size, end = std::min(n, begin + size);
    size_t i = begin;
    __m256 most = _mm256_setzero_ps();
    for (; i + 8 <= end; i += 8) most = _mm256_max_ps(_mm256_andnot_ps(sign, _mm256_loadu_ps(from + i)), most);
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, most);
    float largest = 0.0f;
    for (const float v : lanes) largest = std::max(largest, v);
    for (; i < end; ++i) largest = std::max(largest, std::fabs(from[i]));
    out[c] = largest;
  }
}

// Whether no step of a stretch whose bound (over its reach) is `bound` can
// exceed `peak`. A phase sums 16 single-precision products, so it is within
// (1 + 17 * 2^-24) of its exact value, which the bound's factor covers; the
// factor 1 + 1e-5 and the small constant cover the products flushed to zero
// near the bottom of the single-precision range. NaN never passes.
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
  // Segments of up to kSegment steps, each copied behind the 15 samples
  // before it into one line, so that step j's samples are line[j .. j + 15]
  // (newest last). The steps go in groups of sixteen: a group reaches two
  // chunks of sixteen samples of the line, so the larger of their |sample|
  // maxima times the widest row's sum of |tap| bounds its estimates. The
  // group with the largest bound is interpolated first; then only the groups
  // whose bound can pass the peak found so far are, consecutive ones in one
  // pass (interpolating costs less per step in long passes).
  constexpr size_t kGroup = 16;
  constexpr size_t kSegment = 512;
  alignas(32) float line[kSegment + kTaps];
  float chunk[kSegment / kGroup + 1];
  double bound[kSegment / kGroup];
  const auto interpolate = [&](size_t from, size_t steps, double peak) {
    const float* newest = line + (kTaps - 1) + from;
    return factor_ == 4 ? wide_run_peak<4>(taps_, newest, steps, peak) : wide_run_peak<8>(taps_, newest, steps, peak);
  };

  double peak = 0.0;
  for (size_t at = 0; at < x.size(); at += kSegment) {
    const size_t steps = std::min(kSegment, x.size() - at);
    if (at == 0) {
      for (uint32_t k = 0; k + 1 < kTaps; ++k) line[k] = history_[position_ + 1 + k];
    } else {
      std::copy_n(x.data() + at - (kTaps - 1), kTaps - 1, line);
    }
    std::copy_n(x.data() + at, steps, line + (kTaps - 1));
    const size_t filled = steps + kTaps - 1;
    const size_t chunks = (filled + kGroup - 1) / kGroup;
    chunk_maxima(line, filled, kGroup, chunk);
    const size_t groups = (steps + kGroup - 1) / kGroup;
    size_t first = 0;
    for (size_t g = 0; g < groups; ++g) {
      const float most = g + 1 < chunks ? std::max(chunk[g], chunk[g + 1]) : chunk[g];
      bound[g] = static_cast<double>(most) * reach_;
      if (bound[g] > bound[first]) first = g;
    }
    const auto size_of = [&](size_t g) { return std::min(kGroup, steps - g * kGroup); };
    // A stretch of zeros reads exactly 0; NaN samples fall out of the
    // maxima, and every estimate they reach reads 0, which no bound needs
    // to cover.
    if (bound[first] == 0.0) continue;
    peak = interpolate(first * kGroup, size_of(first), peak);
    size_t run = 0, run_steps = 0;
    for (size_t g = 0; g <= groups; ++g) {
      const bool wanted = g < groups && g != first && !cannot_pass(bound[g], peak);
      if (wanted) {
        if (run_steps == 0) run = g;
        run_steps += size_of(g);
      } else if (run_steps != 0) {
        peak = interpolate(run * kGroup, run_steps, peak);
        run_steps = 0;
      }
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
