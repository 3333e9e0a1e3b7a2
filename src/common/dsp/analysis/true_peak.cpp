#include "common/dsp/analysis/true_peak.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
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
  // Per factor: the largest |sum of taps| over the rows (1 to rounding).
  double gain[4] = {};

  static constexpr uint32_t offset(uint32_t factor) {
    return factor == 1 ? 0 : factor == 2 ? kTaps * 4 : factor == 4 ? kTaps * 8 : kTaps * 12;
  }

  TapBank() {
    for (uint32_t factor : {1u, 2u, 4u, 8u}) {
      design(factor, taps + offset(factor));
      const uint32_t stride = stride_of(factor);
      double widest = 0.0, dc = 0.0;
      for (uint32_t p = 0; p < factor; ++p) {
        double sum = 0.0, plain = 0.0;
        for (uint32_t k = 0; k < kTaps; ++k) {
          const double t = static_cast<double>(taps[offset(factor) + k * stride + p]);
          sum += std::fabs(t);
          plain += t;
        }
        widest = std::max(widest, sum);
        dc = std::max(dc, std::fabs(plain));
      }
      reach[std::countr_zero(factor)] = widest * (1.0 + 1e-5);
      gain[std::countr_zero(factor)] = dc * (1.0 + 1e-5);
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
// at[g][0 .. 8) for g < G, older samples below them, lane by lane over the
// groups of eight; NaN phases are skipped (max_ps answers its second operand
// for them) and no lane is NaN. Every phase of every group keeps its own
// chain of sums, k = 0..15 from 0, but the chains run side by side, so no add
// waits on another chain's: F * G chains cover the latency of the adds.
// With K0 = 1 the sums start at tap 1: tap 0 of every row is zero, so for
// finite samples its product adds a zero to the zero a sum starts from, and
// skipping it gives the same bits (an infinite or NaN newest sample would
// make that product NaN).
template <uint32_t F, uint32_t G = 1, uint32_t K0 = 0>
__attribute__((target("avx2"), always_inline)) inline __m256 wide_groups_most(const float* taps,
                                                                              const float* const* at) {
  constexpr uint32_t kStride = stride_of(F);
  __m256 acc[G][F];
  for (uint32_t g = 0; g < G; ++g) {
    for (uint32_t p = 0; p < F; ++p) acc[g][p] = _mm256_setzero_ps();
  }
  for (uint32_t k = K0; k < kTaps; ++k) {
    __m256 x[G];
    for (uint32_t g = 0; g < G; ++g) x[g] = _mm256_loadu_ps(at[g] - k);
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

// The same for the one group whose newest samples are at[0 .. 8).
template <uint32_t F>
__attribute__((target("avx2"), always_inline)) inline __m256 wide_group_most(const float* taps, const float* at) {
  const float* const starts[1] = {at};
  return wide_groups_most<F>(taps, starts);
}

// The largest lane of `most`, as a double, or `peak` when larger.
// No lane is NaN or below +0, so the order of the maxima does not matter.
__attribute__((target("avx2"))) inline double lanes_peak(__m256 most, double peak) {
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(most), _mm256_extractf128_ps(most, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
  return std::max(peak, static_cast<double>(_mm_cvtss_f32(m)));
}

// wide_groups_most for the G groups of eight that follow one another from
// `at`, skipping the zero tap when `finite`.
template <uint32_t F, uint32_t G>
__attribute__((target("avx2"), always_inline)) inline __m256 wide_run_most(const float* taps, const float* at,
                                                                           bool finite) {
  const float* starts[G];
  for (uint32_t g = 0; g < G; ++g) starts[g] = at + 8 * g;
  return finite ? wide_groups_most<F, G, 1>(taps, starts) : wide_groups_most<F, G, 0>(taps, starts);
}

// The largest estimate, from `peak`, of the groups of sixteen steps
// group[0 .. count) of the `steps` steps whose newest samples are
// line[0 .. steps), older samples below them in `line`; the last group may
// be shorter. With `finite` (no infinite or NaN sample in reach) the zero
// tap is skipped.
template <uint32_t F>
__attribute__((target("avx2"))) double wide_groups_peak(const float* taps, const float* line, size_t steps,
                                                        const size_t* group, size_t count, bool finite, double peak) {
  // Factor 4 gives four chains per group of eight steps; two groups at once
  // give the eight that keep the adders busy (factor 2: four, as a group of
  // sixteen steps holds no more).
  constexpr uint32_t kPair = F < 8 ? 2 : 1;
  __m256 most = _mm256_setzero_ps();
  for (size_t i = 0; i < count; ++i) {
    const size_t begin = group[i] * 16, end = std::min(steps, begin + 16);
    size_t j = begin;
    for (; j + 8 * kPair <= end; j += 8 * kPair)
      most = _mm256_max_ps(wide_run_most<F, kPair>(taps, line + j, finite), most);
    for (; j + 8 <= end; j += 8) most = _mm256_max_ps(wide_run_most<F, 1>(taps, line + j, finite), most);
    for (; j < end; ++j) peak = std::max(peak, static_cast<double>(interpolated_peak<F>(taps, line + j)));
  }
  return lanes_peak(most, peak);
}

// Sixteen steps per vector where the processor has AVX-512: the estimates of
// a whole group in one register per phase, each lane summing as
// wide_groups_most's do, so the same bits. Lanes past a group's last step
// (the last group of a segment may be shorter) are left out by `valid`.
template <uint32_t F, uint32_t G, uint32_t K0>
__attribute__((target("avx512f"), always_inline)) inline __m512 wide16_groups_most(const float* taps,
                                                                                   const float* const* at,
                                                                                   const __mmask16* valid,
                                                                                   __m512 most) {
  constexpr uint32_t kStride = stride_of(F);
  __m512 acc[G][F];
  for (uint32_t g = 0; g < G; ++g) {
    for (uint32_t p = 0; p < F; ++p) acc[g][p] = _mm512_setzero_ps();
  }
  for (uint32_t k = K0; k < kTaps; ++k) {
    __m512 x[G];
    for (uint32_t g = 0; g < G; ++g) x[g] = _mm512_loadu_ps(at[g] - k);
    for (uint32_t p = 0; p < F; ++p) {
      const __m512 t = _mm512_set1_ps(taps[k * kStride + p]);
      for (uint32_t g = 0; g < G; ++g) acc[g][p] = _mm512_add_ps(acc[g][p], _mm512_mul_ps(t, x[g]));
    }
  }
  // max_ps answers its second operand where the first is NaN: NaN phases are
  // skipped, and no lane of `most` is ever NaN. |x| by clearing the sign bit.
  const __m512i magnitude = _mm512_set1_epi32(0x7fffffff);
  for (uint32_t g = 0; g < G; ++g) {
    for (uint32_t p = 0; p < F; ++p) {
      const __m512 a = _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(acc[g][p]), magnitude));
      most = _mm512_mask_max_ps(most, valid[g], a, most);
    }
  }
  return most;
}

// wide_groups_peak, sixteen steps per vector: factor 4 takes two groups at
// once and factor 2 four, so that eight chains keep the adders busy.
template <uint32_t F>
__attribute__((target("avx512f"))) double wide16_groups_peak(const float* taps, const float* line, size_t steps,
                                                             const size_t* group, size_t count, bool finite,
                                                             double peak) {
  constexpr uint32_t kPair = 8 / F;
  __m512 most = _mm512_setzero_ps();
  const auto valid_lanes = [&](size_t g) {
    const size_t left = steps - g * 16;
    return static_cast<__mmask16>(left >= 16 ? 0xffffu : (1u << left) - 1u);
  };
  size_t i = 0;
  for (; i + kPair <= count; i += kPair) {
    const float* at[kPair];
    __mmask16 valid[kPair];
    for (uint32_t g = 0; g < kPair; ++g) at[g] = line + group[i + g] * 16, valid[g] = valid_lanes(group[i + g]);
    most = finite ? wide16_groups_most<F, kPair, 1>(taps, at, valid, most)
                  : wide16_groups_most<F, kPair, 0>(taps, at, valid, most);
  }
  for (; i < count; ++i) {
    const float* at[1] = {line + group[i] * 16};
    const __mmask16 valid[1] = {valid_lanes(group[i])};
    most = finite ? wide16_groups_most<F, 1, 1>(taps, at, valid, most)
                  : wide16_groups_most<F, 1, 0>(taps, at, valid, most);
  }
  // The upper eight lanes onto the lower ones, then the eight.
  alignas(64) float lanes[16];
  _mm512_store_ps(lanes, most);
  return lanes_peak(_mm256_max_ps(_mm256_load_ps(lanes), _mm256_load_ps(lanes + 8)), peak);
}

// Each step's estimate (the largest |phase|, NaN phases skipped, 0 for none)
// for the steps whose newest samples are line[0 .. n).
template <uint32_t F>
__attribute__((target("avx2"))) void wide_run_estimates(const float* taps, const float* line, size_t n, double* out) {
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

// max_ps, or min_ps with `Min`.
template <bool Min>
__attribute__((target("avx2"), always_inline)) inline __m256 pick(__m256 x, __m256 y) {
  return Min ? _mm256_min_ps(x, y) : _mm256_max_ps(x, y);
}

// The largest lane of each of a[0 .. 8), as the lanes of one vector
// (max_ps of a transposition, so shuffles and maxima alternate); `Min`
// takes the smallest instead. No lane may be NaN.
template <bool Min>
__attribute__((target("avx2"), always_inline)) inline __m256 lanes_reduced(const __m256* a) {
  __m256 b[4], c[2];
  for (int i = 0; i < 4; ++i)
    b[i] = pick<Min>(_mm256_unpacklo_ps(a[2 * i], a[2 * i + 1]), _mm256_unpackhi_ps(a[2 * i], a[2 * i + 1]));
  for (int i = 0; i < 2; ++i)
    c[i] = pick<Min>(_mm256_shuffle_ps(b[2 * i], b[2 * i + 1], 0x44), _mm256_shuffle_ps(b[2 * i], b[2 * i + 1], 0xee));
  return pick<Min>(_mm256_permute2f128_ps(c[0], c[1], 0x20), _mm256_permute2f128_ps(c[0], c[1], 0x31));
}

// For `chunks` chunks of sixteen samples from `from` (a multiple of eight,
// all readable): each chunk's largest and smallest sample into hi and lo,
// NaN samples left out (a chunk of NaN alone reads -inf to +inf, which no
// group bound uses, as every chunk of a group's reach has a number or the
// group's estimates all read 0). Answers whether every sample is finite.
__attribute__((target("avx2"))) bool chunk_extremes(const float* from, size_t chunks, float* hi, float* lo) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
  const __m256 up = _mm256_set1_ps(std::numeric_limits<float>::infinity());
  const __m256 down = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
  __m256 finite = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  for (size_t c = 0; c < chunks; c += 8) {
    __m256 most[8], least[8];
    for (size_t i = 0; i < 8; ++i) {
      // Chunks past the last repeat it, so every lane holds a real chunk.
      const float* at = from + 16 * std::min(c + i, chunks - 1);
      const __m256 u = _mm256_loadu_ps(at), v = _mm256_loadu_ps(at + 8);
      finite = _mm256_and_ps(finite, _mm256_cmp_ps(_mm256_andnot_ps(sign, u), largest, _CMP_LE_OQ));
      finite = _mm256_and_ps(finite, _mm256_cmp_ps(_mm256_andnot_ps(sign, v), largest, _CMP_LE_OQ));
      // max_ps and min_ps answer their second operand where the first is
      // NaN: NaN samples become -inf for the maxima and +inf for the minima.
      most[i] = _mm256_max_ps(u, _mm256_max_ps(v, down));
      least[i] = _mm256_min_ps(u, _mm256_min_ps(v, up));
    }
    _mm256_storeu_ps(hi + c, lanes_reduced<false>(most));
    _mm256_storeu_ps(lo + c, lanes_reduced<true>(least));
  }
  return _mm256_movemask_ps(finite) == 0xff;
}

// The bounds of groups 0 .. groups - 1, rounded up to a multiple of eight,
// into `bound` (range_bound in single precision, with room for its own
// rounding): group g's range is that of chunks g and g + 1. A range with no
// number (-inf to +inf from NaN alone) or with infinities gives infinity or
// NaN; NaN becomes infinity.
__attribute__((target("avx2"))) void group_bounds(const float* hi, const float* lo, size_t groups, float gain,
                                                  float reach, float* bound) {
  for (size_t g = 0; g < groups; g += 8) {
    const __m256 h = _mm256_max_ps(_mm256_loadu_ps(hi + g), _mm256_loadu_ps(hi + g + 1));
    const __m256 l = _mm256_min_ps(_mm256_loadu_ps(lo + g), _mm256_loadu_ps(lo + g + 1));
    const __m256 sign = _mm256_set1_ps(-0.0f), half = _mm256_set1_ps(0.5f);
    const __m256 centre = _mm256_andnot_ps(sign, _mm256_mul_ps(_mm256_add_ps(h, l), half));
    const __m256 width = _mm256_mul_ps(_mm256_sub_ps(h, l), half);
    const __m256 most = _mm256_max_ps(_mm256_andnot_ps(sign, h), _mm256_andnot_ps(sign, l));
    // Each single-precision step above is within 2^-24 of its exact value,
    // relative to the largest |sample| at most; 1e-5 of the reach times that
    // sample covers them and the interpolation's own 17 roundings.
    const __m256 b = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(centre, _mm256_set1_ps(gain)), _mm256_mul_ps(width, _mm256_set1_ps(reach))),
        _mm256_mul_ps(most, _mm256_set1_ps(reach * 1e-5f)));
    _mm256_storeu_ps(bound + g, _mm256_blendv_ps(b, _mm256_set1_ps(std::numeric_limits<float>::infinity()),
                                                 _mm256_cmp_ps(b, b, _CMP_UNORD_Q)));
  }
}

// Bit g set for each group g below `groups` (at most 32) whose bound in
// bound[g] can pass `peak` (as cannot_pass decides, in single precision;
// bounds are never NaN).
__attribute__((target("avx2"))) uint32_t passing_groups(const float* bound, size_t groups, float peak) {
  uint32_t bits = 0;
  for (size_t g = 0; g < groups; g += 8) {
    const __m256 b = _mm256_loadu_ps(bound + g);
    const __m256 room = _mm256_add_ps(_mm256_mul_ps(b, _mm256_set1_ps(1.0f + 1e-5f)), _mm256_set1_ps(1e-30f));
    bits |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(room, _mm256_set1_ps(peak), _CMP_GT_OQ))) << g;
  }
  return groups < 32 ? bits & ((1u << groups) - 1) : bits;
}

// The indices of the min(k, groups) largest of bound[0 .. groups) (at most
// 32 groups), largest first, into `out`; answers how many. Bounds are never
// NaN.
__attribute__((target("avx2"))) size_t largest_groups(const float* bound, size_t groups, size_t k, size_t* out) {
  alignas(32) float left[32];
  const __m256 none = _mm256_set1_ps(-1.0f);
  for (size_t g = 0; g < 32; g += 8) _mm256_store_ps(left + g, none);
  std::copy_n(bound, groups, left);
  const size_t taken = std::min(k, groups);
  for (size_t i = 0; i < taken; ++i) {
    __m256 most = _mm256_max_ps(_mm256_max_ps(_mm256_load_ps(left), _mm256_load_ps(left + 8)),
                                _mm256_max_ps(_mm256_load_ps(left + 16), _mm256_load_ps(left + 24)));
    most = _mm256_max_ps(most, _mm256_permute2f128_ps(most, most, 1));
    most = _mm256_max_ps(most, _mm256_shuffle_ps(most, most, 0x4e));
    most = _mm256_max_ps(most, _mm256_shuffle_ps(most, most, 0xb1));
    uint32_t at = 0;
    for (size_t g = 0; g < 32; g += 8) {
      at |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(_mm256_load_ps(left + g), most, _CMP_EQ_OQ))) << g;
    }
    out[i] = static_cast<size_t>(std::countr_zero(at));
    left[out[i]] = -1.0f;
  }
  return taken;
}

// Whether no step of a stretch whose bound (range_bound over its reach) is
// `bound` can exceed `peak`. The bound covers the rounding of the sums; the
// factor 1 + 1e-5 and the small constant add room for the products flushed
// to zero near the bottom of the single-precision range. NaN never passes.
inline bool cannot_pass(double bound, double peak) { return bound * (1.0 + 1e-5) + 1e-30 <= peak; }

// Group indices in order: every group of a segment, for one that skips the
// bounds.
constexpr auto kGroupOrder = [] {
  std::array<size_t, 32> order{};
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  return order;
}();

}  // namespace

uint32_t TruePeakMeter::widest_steps() {
  if (!wide_lanes()) return 1;
  return avx512_foundation() ? 16 : 8;
}

TruePeakMeter::TruePeakMeter(uint32_t requested_factor, uint32_t most_steps) : factor_(factor_for(requested_factor)) {
  taps_ = tap_bank().taps + TapBank::offset(factor_);
  // log2 of the factor: 0 to 3.
  const uint32_t index = static_cast<uint32_t>(std::countr_zero(factor_)) & 3u;
  reach_ = tap_bank().reach[index];
  gain_ = tap_bank().gain[index];
  const uint32_t steps = std::min(most_steps, widest_steps());
  wide_ = factor_ >= 2 && steps >= 8;
  sixteen_ = factor_ >= 2 && steps >= 16;
}

double TruePeakMeter::range_bound(float hi, float lo) const {
  const double h = static_cast<double>(hi), l = static_cast<double>(lo);
  const double centre = 0.5 * (h + l), half = 0.5 * (h - l);
  const double bound = std::fabs(centre) * gain_ + reach_ * half + 2e-6 * reach_ * std::max(std::fabs(h), std::fabs(l));
  return bound <= std::numeric_limits<double>::max() ? bound : std::numeric_limits<double>::infinity();
}

double TruePeakMeter::block_peak(std::span<const float> x) {
  double peak = 0.0;
  if (factor_ == 1) {
    for (const float s : x) peak = std::max(peak, process(s));
    return peak;
  }
  if (wide_) return wide_block_peak(x);
  // Runs of 16: the estimates of a run reach back over the run and the 15
  // samples before it, all in the history or the run.
  size_t i = 0;
  while (i < x.size()) {
    const size_t run = std::min<size_t>(kTaps, x.size() - i);
    // The 15 newest samples of the history (the 16th leaves it with the
    // run's first sample), then the run. NaN samples fall out of the range;
    // every estimate they reach reads 0, which no bound needs to cover.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float hi = -kInf, lo = kInf;
    for (uint32_t k = 1; k < kTaps; ++k)
      hi = std::max(hi, history_[position_ + k]), lo = std::min(lo, history_[position_ + k]);
    for (size_t j = 0; j < run; ++j) hi = std::max(hi, x[i + j]), lo = std::min(lo, x[i + j]);
    if (hi < lo) hi = lo = 0.0f;
    const double bound = range_bound(hi, lo);
    // A run of zeros reads exactly 0.
    if (bound == 0.0 || cannot_pass(bound, peak)) {
      for (size_t j = 0; j < run; ++j) {
        history_[position_] = x[i + j];
        history_[position_ + kTaps] = x[i + j];
        position_ = (position_ + 1) & (kTaps - 1);
      }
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
  // (newest last), the line padded with its last sample. The steps go in
  // groups of sixteen: a group reaches two chunks of sixteen samples of the
  // line, whose range bounds its estimates (range_bound). The group with the
  // largest bound is interpolated first, then every group whose bound can
  // pass the peak it gave.
  constexpr size_t kGroup = 16;
  constexpr size_t kSegment = 512;
  constexpr size_t kGroups = kSegment / kGroup;
  // Chunks for the groups and the one past the last, in batches of eight.
  constexpr size_t kChunks = (kGroups + 1 + 7) / 8 * 8;
  // Groups interpolated before the rest are bounded.
  constexpr size_t kFirst = 3;
  // Segments of at most this many groups (host blocks up to 128 samples)
  // skip the bounds: on dense material nearly every group of so short a
  // block passes its bound anyway, and finding the bounds and the leading
  // groups costs more than interpolating the groups they would spare.
  constexpr size_t kFewGroups = 8;

  // The groups group[0 .. count), from `peak`.
  const auto interpolate = [this](const float* newest, size_t steps, const size_t* group, size_t count, bool finite,
                                  double peak) {
    if (sixteen_) {
      switch (factor_) {
        case 2: return wide16_groups_peak<2>(taps_, newest, steps, group, count, finite, peak);
        case 4: return wide16_groups_peak<4>(taps_, newest, steps, group, count, finite, peak);
        default: return wide16_groups_peak<8>(taps_, newest, steps, group, count, finite, peak);
      }
    }
    switch (factor_) {
      case 2: return wide_groups_peak<2>(taps_, newest, steps, group, count, finite, peak);
      case 4: return wide_groups_peak<4>(taps_, newest, steps, group, count, finite, peak);
      default: return wide_groups_peak<8>(taps_, newest, steps, group, count, finite, peak);
    }
  };
  // The history as feeding every sample leaves it: the last 16 of `line`
  // (of `filled`, always 16 or more).
  const auto keep_newest = [this](const float* line, size_t filled) { keep_last(line + filled - kTaps); };

  if (x.empty()) return 0.0;
  if (x.size() <= kFewGroups * kGroup) {
    // A short block: too few groups for the bounds to pay, so every step is
    // interpolated, the zero tap included (which reads any non-finite sample
    // as the steps one by one do). The line is only as long as the block.
    alignas(32) float line[(kFewGroups + 1) * kGroup];
    const size_t steps = x.size();
    std::memcpy(line, history_.data() + position_ + 1, (kTaps - 1) * sizeof(float));
    std::copy_n(x.data(), steps, line + (kTaps - 1));
    const size_t filled = steps + kTaps - 1;
    const size_t groups = (steps + kGroup - 1) / kGroup;
    std::fill(line + filled, line + (groups + 1) * kGroup, line[filled - 1]);
    const double peak = interpolate(line + (kTaps - 1), steps, kGroupOrder.data(), groups, false, 0.0);
    keep_newest(line, filled);
    return peak;
  }

  alignas(32) float line[kChunks * kGroup];
  // Zeroed: the last vector of group bounds may read a chunk past those a
  // short segment fills (its bounds are never used).
  alignas(32) float chunk_hi[kChunks + 8]{}, chunk_lo[kChunks + 8]{};
  alignas(32) float bound[kGroups];
  const float gain = static_cast<float>(gain_), reach = static_cast<float>(reach_);
  double peak = 0.0;
  size_t filled = 0;
  for (size_t at = 0; at < x.size(); at += kSegment) {
    const size_t steps = std::min(kSegment, x.size() - at);
    if (at == 0) {
      std::memcpy(line, history_.data() + position_ + 1, (kTaps - 1) * sizeof(float));
    } else {
      std::copy_n(x.data() + at - (kTaps - 1), kTaps - 1, line);
    }
    std::copy_n(x.data() + at, steps, line + (kTaps - 1));
    filled = steps + kTaps - 1;
    const size_t groups = (steps + kGroup - 1) / kGroup;
    const size_t chunks = groups + 1;
    std::fill(line + filled, line + chunks * kGroup, line[filled - 1]);
    const float* newest = line + (kTaps - 1);
    if (groups <= kFewGroups) {
      // As a short block.
      peak = interpolate(newest, steps, kGroupOrder.data(), groups, false, peak);
      continue;
    }
    const bool finite = chunk_extremes(line, chunks, chunk_hi, chunk_lo);
    group_bounds(chunk_hi, chunk_lo, groups, gain, reach, bound);
    // The groups of the largest bounds go first: the peak they give is
    // mostly the segment's, so few other groups remain to pass it.
    size_t first[kFirst];
    const size_t leading = largest_groups(bound, groups, kFirst, first);
    // A stretch of zeros reads exactly 0; NaN samples fall out of the
    // ranges, and every estimate they reach reads 0, which no bound needs
    // to cover.
    if (bound[first[0]] == 0.0f) continue;
    peak = interpolate(newest, steps, first, leading, finite, peak);
    uint32_t done = 0;
    for (size_t i = 0; i < leading; ++i) done |= 1u << first[i];
    size_t wanted[kGroups];
    size_t count = 0;
    for (uint32_t bits = passing_groups(bound, groups, static_cast<float>(peak)) & ~done; bits != 0; bits &= bits - 1) {
      wanted[count++] = static_cast<size_t>(std::countr_zero(bits));
    }
    peak = interpolate(newest, steps, wanted, count, finite, peak);
  }
  // The last segment's line ends with the newest samples.
  keep_newest(line, filled);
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
  if (!wide_) {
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
    switch (factor_) {
      case 2: wide_run_estimates<2>(taps_, newest, run, out + i); break;
      case 4: wide_run_estimates<4>(taps_, newest, run, out + i); break;
      default: wide_run_estimates<8>(taps_, newest, run, out + i); break;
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
    case 2: peak = interpolated_peak<2>(taps_, newest); break;
    case 4: peak = interpolated_peak<4>(taps_, newest); break;
    default: peak = interpolated_peak<8>(taps_, newest); break;
  }
  position_ = (position_ + 1) & (kTaps - 1);
  return static_cast<double>(peak);
}

void TruePeakMeter::keep_last(const float* last) {
  // Fixed-size copies from samples that never lie in the history: the
  // compiler moves them inline, where std::copy_n calls memmove.
  std::memcpy(history_.data(), last, kTaps * sizeof(float));
  std::memcpy(history_.data() + kTaps, last, kTaps * sizeof(float));
  position_ = 0;
}

void TruePeakMeter::skip(std::span<const float> x) {
  // Factor 1 reads |x| alone and keeps no history.
  if (factor_ == 1) return;
  if (x.size() >= kTaps) {
    keep_last(x.data() + (x.size() - kTaps));
    return;
  }
  for (const float s : x) {
    history_[position_] = s;
    history_[position_ + kTaps] = s;
    position_ = (position_ + 1) & (kTaps - 1);
  }
}

void TruePeakMeter::reset() {
  history_.fill(0.0f);
  position_ = 0;
}

}  // namespace orvane::dsp
