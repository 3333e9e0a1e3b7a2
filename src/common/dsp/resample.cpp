#include "common/dsp/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>

#include <immintrin.h>
#include <sys/mman.h>

#include "common/base/numeric.h"

namespace orvane::dsp {

namespace {

// madvise's MADV_POPULATE_WRITE (Linux 5.14), named here for older headers.
constexpr int kPopulateWrite = 23;

constexpr int kHalfTaps = 8;  // taps at offsets -8 … 8 when the kernel is not stretched
constexpr double kPi = 3.14159265358979323846;

// The Blackman-Harris weight of the tap at offset j, with the window spread
// over offsets -8·stretch … 8·stretch.
double tap_window(double j, double stretch) {
  const double a = kPi * j / (8.0 * stretch);
  return 0.35875 + 0.48829 * std::cos(a) + 0.14128 * std::cos(2.0 * a) + 0.01168 * std::cos(3.0 * a);
}

double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

// Input sample k, or 0 outside the input.
inline float at(std::span<const float> in, std::uint64_t k) { return k < in.size() ? in[k] : 0.0f; }

// For rate pairs without few exact phases (see Polyphase below) the kernels
// are tabulated at 1/1024 of an input sample and interpolated linearly
// between entries: the sinc's curvature is at most pi^2 / 3, so a weight is
// off by under 4e-7 (the output stays below -120 dB of the exact kernel's),
// and no tap costs a sine or a division.
constexpr int kSteps = 1024;

// The unstretched kernel (upsampling), polyphase: row p holds the 17 weights
// sinc(p / 1024 - j) · window(j) of taps j = -8 … 8 for the fractional
// position p / 1024, padded with zero weights to a multiple of four so that
// a whole row runs four taps at a time. `normalised` holds each row divided
// by its sum and `steps` the step from each normalised row to the next: a
// position between two rows weighs its taps by their interpolation, whose
// sum is then 1 (up to the float rounding), so where every tap lies inside
// the input no sum of weights and no division is needed.
constexpr int kRowWidth = 20;
struct UnitKernel {
  std::vector<float> rows;        // (kSteps + 1) rows of kRowWidth
  std::vector<float> normalised;  // the same rows, each summing to 1
  std::vector<float> steps;       // kSteps rows: normalised row p + 1 - row p
  UnitKernel() : rows(static_cast<std::size_t>(kSteps + 1) * kRowWidth, 0.0f) {
    normalised.assign(rows.size(), 0.0f);
    steps.assign(static_cast<std::size_t>(kSteps) * kRowWidth, 0.0f);
    std::vector<double> exact(rows.size(), 0.0);
    for (int p = 0; p <= kSteps; ++p) {
      const double t = static_cast<double>(p) / kSteps;
      double sum = 0.0;
      for (int j = -kHalfTaps; j <= kHalfTaps; ++j) {
        const double w = sinc(t - j) * tap_window(j, 1.0);
        exact[static_cast<std::size_t>(p * kRowWidth + j + kHalfTaps)] = w;
        rows[static_cast<std::size_t>(p * kRowWidth + j + kHalfTaps)] = static_cast<float>(w);
        sum += w;
      }
      for (int c = 0; c < kRowWidth; ++c) {
        const auto at = static_cast<std::size_t>(p * kRowWidth + c);
        normalised[at] = static_cast<float>(exact[at] / sum);
      }
    }
    for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = normalised[i + kRowWidth] - normalised[i];
  }
};
const UnitKernel& unit_kernel() {
  static const UnitKernel kernel;  // built once per process, thread-safe
  return kernel;
}

// sinc(x) for x = 0 … 9 (the stretched kernel's arguments stay within
// 8 + 1 / stretch), each entry with the step to the next.
constexpr int kSincSpan = 9;
struct SincTable {
  struct Entry {
    float value, step;
  };
  std::vector<Entry> entries;
  SincTable() : entries(static_cast<std::size_t>(kSincSpan * kSteps + 2)) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const double x = static_cast<double>(i) / kSteps;
      entries[i] = {static_cast<float>(sinc(x)), static_cast<float>(sinc(x + 1.0 / kSteps) - sinc(x))};
    }
  }
  // sinc(x / kSteps) for 0 <= x <= kSincSpan · kSteps.
  float operator()(float x) const {
    const auto i = static_cast<std::size_t>(x);
    const Entry& e = entries[i];
    return e.value + (x - static_cast<float>(i)) * e.step;
  }
};
const SincTable& sinc_table() {
  static const SincTable table;  // built once per process, thread-safe
  return table;
}

// Whether this processor runs the wide taps (checked once).
bool has_wide_registers() {
  static const bool avx = __builtin_cpu_supports("avx");
  return avx;
}

// The kernel's exact phases for a rational ratio: output i lies at input
// position i · m / l (whole-hertz rates m / l reduced, as every sample and
// session has, or a ratio given as a fraction), so only l fractional
// positions q / l occur. Row q holds the weights of taps -half … half (padded
// with zero weights to a multiple of four) and the reciprocal of their sum.
// Built once per conversion, shared by its stretches; ratios with too many
// phases for their output use the interpolated tables.
struct Polyphase {
  std::uint64_t m = 0, l = 0;
  std::int64_t half = 0;
  std::size_t width = 0;
  std::vector<float> rows;  // l rows of width weights
  std::vector<float> inverse_sums;
  // The same kernel eight outputs at a time: the outputs i … i + 7 (i a
  // multiple of eight) read the inputs from u_i - half on, and their phases
  // and offsets depend only on the phase q of output i, a multiple of
  // block_spacing = gcd(l, 8). Block q / block_spacing holds, for each of
  // block_cols inputs, the normalised weight each of the eight outputs gives
  // it (zero where it lies outside that output's taps), so a block costs one
  // broadcast, multiplication and addition per input instead of a dot
  // product per output. Empty where the table would be large for the outputs
  // that use it, or the processor lacks the wide registers.
  std::uint64_t block_spacing = 0;
  std::size_t block_cols = 0;
  std::vector<float> blocks;

  // A table of whole-hertz rates stays small; one for a fraction may be
  // larger (a loop's length in phases), while each phase serves several
  // outputs and the table stays within a core's own cache.
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 16;
  static constexpr std::size_t kMaxFractionEntries = std::size_t{1} << 18;
  static constexpr std::uint64_t kOutputsPerFractionPhase = 4;
  static constexpr std::size_t kMaxBlockEntries = std::size_t{1} << 17;
  static constexpr std::size_t kMaxBlockCols = 64;
  static constexpr std::uint64_t kOutputsPerBlock = 32;

  Polyphase() = default;

  // Empty (l == 0) when the rates are not whole, the table would be large, or
  // there are more phases than outputs (n) to use them.
  static Polyphase of_rates(double source_rate, double target_rate, std::int64_t len, std::uint64_t n) {
    if (!(source_rate >= 1.0 && target_rate >= 1.0 && source_rate < 0x1p31 && target_rate < 0x1p31)) return {};
    if (std::floor(source_rate) != source_rate || std::floor(target_rate) != target_rate) return {};
    return Polyphase(static_cast<std::uint64_t>(source_rate), static_cast<std::uint64_t>(target_rate), len, n, 1,
                     kMaxEntries);
  }

  // The ratio num / den exactly; empty where a table would cost more than
  // the interpolated kernel.
  static Polyphase of_fraction(std::uint64_t num, std::uint64_t den, std::int64_t len, std::uint64_t n) {
    if (num == 0 || den == 0 || num >= (std::uint64_t{1} << 31) || den >= (std::uint64_t{1} << 31)) return {};
    return Polyphase(num, den, len, n, kOutputsPerFractionPhase, num > den ? kMaxEntries : kMaxFractionEntries,
                     num < den);
  }

  bool usable() const { return l != 0; }

 private:
  // `blocks_only`: a table only where it takes the blocks of eight (the
  // interpolated kernel, eight outputs at a time, costs less than a row of
  // exact weights an output, and needs no table built).
  Polyphase(std::uint64_t source, std::uint64_t target, std::int64_t len, std::uint64_t n, std::uint64_t per_phase,
            std::size_t max_entries, bool blocks_only = false) {
    const std::uint64_t g = std::gcd(source, target);
    const double stretch = source > target ? static_cast<double>(source) / static_cast<double>(target) : 1.0;
    const std::int64_t h = std::min<std::int64_t>(
        saturating_cast<std::int64_t>(std::floor(static_cast<double>(kHalfTaps) * stretch)), len);
    const auto w = (static_cast<std::size_t>(2 * h + 1) + 3) & ~std::size_t{3};
    if (target / g > max_entries / w || target / g > n / per_phase) return;
    m = source / g;
    l = target / g;
    half = h;
    width = w;
    rows.assign(l * width, 0.0f);
    inverse_sums.resize(l);
    // The weights of each phase over their sum, for the blocks of eight.
    const auto taps = static_cast<std::size_t>(2 * half + 1);
    std::vector<double> exact(taps);
    std::vector<double> normalised;
    std::size_t cols = 0;
    block_spacing = std::gcd(l, std::uint64_t{8});
    if (has_wide_registers() && len >= 64) {
      cols = widest_block();
      const std::uint64_t count = l / block_spacing;
      if (cols <= kMaxBlockCols && count <= kMaxBlockEntries / (cols * 8) && count <= n / kOutputsPerBlock)
        normalised.resize(l * taps);
    }
    if (blocks_only && normalised.empty() && has_wide_registers()) {
      *this = Polyphase();
      return;
    }
    std::vector<double> window(static_cast<std::size_t>(2 * half + 1));
    for (std::int64_t j = -half; j <= half; ++j)
      window[static_cast<std::size_t>(j + half)] = tap_window(static_cast<double>(j), stretch);
    for (std::uint64_t q = 0; q < l; ++q) {
      const double t = static_cast<double>(q) / static_cast<double>(l);
      // Unstretched, every tap's sine is the row's, its sign alternating:
      // sin(pi (t - j)) = (-1)^j sin(pi t).
      const double sine = stretch == 1.0 ? std::sin(kPi * t) : 0.0;
      double sum = 0.0;
      for (std::int64_t j = -half; j <= half; ++j) {
        const auto jd = static_cast<double>(j);
        double s = 0.0;
        if (stretch != 1.0) {
          s = sinc((t - jd) / stretch);
        } else if (q == 0) {
          s = j == 0 ? 1.0 : 0.0;
        } else {
          s = ((j & 1) != 0 ? -sine : sine) / (kPi * (t - jd));
        }
        const double weight = s * window[static_cast<std::size_t>(j + half)];
        exact[static_cast<std::size_t>(j + half)] = weight;
        rows[q * width + static_cast<std::size_t>(j + half)] = static_cast<float>(weight);
        sum += weight;
      }
      inverse_sums[q] = static_cast<float>(1.0 / sum);
      if (!normalised.empty())
        for (std::size_t c = 0; c < taps; ++c) normalised[q * taps + c] = exact[c] / sum;
    }
    if (!normalised.empty()) build_blocks(normalised, cols);
  }

  // The columns of the widest block: the inputs from output i's first tap to
  // output i + 7's last.
  std::size_t widest_block() const {
    std::uint64_t widest = 0;
    for (std::uint64_t q0 = 0; q0 < l; q0 += block_spacing) widest = std::max(widest, (q0 + 7 * m) / l);
    return (static_cast<std::size_t>(widest) + static_cast<std::size_t>(2 * half + 1) + 3) & ~std::size_t{3};
  }

  void build_blocks(const std::vector<double>& normalised, std::size_t cols) {
    const auto taps = static_cast<std::size_t>(2 * half + 1);
    block_cols = cols;
    blocks.assign(static_cast<std::size_t>(l / block_spacing) * cols * 8, 0.0f);
    for (std::uint64_t b = 0; b < l / block_spacing; ++b) {
      float* block = &blocks[static_cast<std::size_t>(b) * cols * 8];
      for (std::uint64_t k = 0; k < 8; ++k) {
        const std::uint64_t p = b * block_spacing + k * m;
        const std::uint64_t du = p / l, q = p % l;
        for (std::size_t t = 0; t < taps; ++t)
          block[(static_cast<std::size_t>(du) + t) * 8 + k] = static_cast<float>(normalised[q * taps + t]);
      }
    }
  }
};

// (s0 + s1) + (s2 + s3)
inline float horizontal_sum(__m128 s) {
  const __m128 pairs = _mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
}

// The dot product of `width` weights (a multiple of four) with as many
// inputs, four taps at a time in two running sums (taps 0-3, 8-11, ... in
// one, 4-7, 12-15, ... in the other). Fixed at the unstretched kernel's
// width, the loop unrolls.
template <std::int64_t kWidth>
inline float dot_taps(const float* w, const float* x, std::int64_t width) {
  if constexpr (kWidth > 0) width = kWidth;
  __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
  std::int64_t c = 0;
  for (; c + 8 <= width; c += 8) {
    a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(w + c), _mm_loadu_ps(x + c)));
    b = _mm_add_ps(b, _mm_mul_ps(_mm_loadu_ps(w + c + 4), _mm_loadu_ps(x + c + 4)));
  }
  if (c < width) a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(w + c), _mm_loadu_ps(x + c)));
  return horizontal_sum(_mm_add_ps(a, b));
}

// The unstretched kernel's 20 taps (a row of weights `w` with the inputs
// from `x`) eight at a time: lanes 0-3 and 4-7 of the wide sum are the two
// running sums of dot_taps, added in the same order, so the result is the
// same to the last bit.
struct SseTaps {
  static float dot(const float* w, const float* x) { return dot_taps<kRowWidth>(w, x, kRowWidth); }
  // The weights n0 + f · d of two interpolated rows with the inputs.
  static float interpolated(const float* n0, const float* d, float f, const float* x) {
    const __m128 fv = _mm_set1_ps(f);
    __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
    for (int k = 0; k + 8 <= kRowWidth; k += 8) {
      const __m128 wa = _mm_add_ps(_mm_loadu_ps(n0 + k), _mm_mul_ps(fv, _mm_loadu_ps(d + k)));
      const __m128 wb = _mm_add_ps(_mm_loadu_ps(n0 + k + 4), _mm_mul_ps(fv, _mm_loadu_ps(d + k + 4)));
      a = _mm_add_ps(a, _mm_mul_ps(wa, _mm_loadu_ps(x + k)));
      b = _mm_add_ps(b, _mm_mul_ps(wb, _mm_loadu_ps(x + k + 4)));
    }
    constexpr int kLast = kRowWidth - 4;
    const __m128 wl = _mm_add_ps(_mm_loadu_ps(n0 + kLast), _mm_mul_ps(fv, _mm_loadu_ps(d + kLast)));
    a = _mm_add_ps(a, _mm_mul_ps(wl, _mm_loadu_ps(x + kLast)));
    return horizontal_sum(_mm_add_ps(a, b));
  }
};

static_assert(kRowWidth == 20, "the wide taps cover two groups of eight and one of four");

struct AvxTaps {
  __attribute__((target("avx"))) static float dot(const float* w, const float* x) {
    __m256 s = _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(_mm256_loadu_ps(w), _mm256_loadu_ps(x)));
    s = _mm256_add_ps(s, _mm256_mul_ps(_mm256_loadu_ps(w + 8), _mm256_loadu_ps(x + 8)));
    __m128 a = _mm256_castps256_ps128(s);
    const __m128 b = _mm256_extractf128_ps(s, 1);
    a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(w + 16), _mm_loadu_ps(x + 16)));
    return horizontal_sum(_mm_add_ps(a, b));
  }
  __attribute__((target("avx"))) static float interpolated(const float* n0, const float* d, float f, const float* x) {
    const __m256 fv = _mm256_set1_ps(f);
    const __m256 w0 = _mm256_add_ps(_mm256_loadu_ps(n0), _mm256_mul_ps(fv, _mm256_loadu_ps(d)));
    const __m256 w8 = _mm256_add_ps(_mm256_loadu_ps(n0 + 8), _mm256_mul_ps(fv, _mm256_loadu_ps(d + 8)));
    __m256 s = _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(w0, _mm256_loadu_ps(x)));
    s = _mm256_add_ps(s, _mm256_mul_ps(w8, _mm256_loadu_ps(x + 8)));
    __m128 a = _mm256_castps256_ps128(s);
    const __m128 b = _mm256_extractf128_ps(s, 1);
    const __m128 wl = _mm_add_ps(_mm_loadu_ps(n0 + 16), _mm_mul_ps(_mm256_castps256_ps128(fv), _mm_loadu_ps(d + 16)));
    a = _mm_add_ps(a, _mm_mul_ps(wl, _mm_loadu_ps(x + 16)));
    return horizontal_sum(_mm_add_ps(a, b));
  }
};

// The input as the high-quality kernels read it: input k at base[k - first]
// for the frames held, len the whole input's length (a window of it, say,
// whose frames cover every tap the outputs asked for read).
struct Input {
  const float* base;
  std::int64_t first;
  std::int64_t len;
  const float* at(std::int64_t k) const { return base + (k - first); }
};

template <std::int64_t kWidth, typename Taps = SseTaps>
__attribute__((always_inline)) inline void resample_polyphase_at(Input in, const Polyphase& k, std::span<float> out,
                                                                 std::size_t first_index) {
  const std::int64_t len = in.len;
  const auto width = static_cast<std::int64_t>(k.width);
  const std::int64_t half = k.half;
  const std::uint64_t l = k.l;
  const float* rows = k.rows.data();
  const float* inverse_sums = k.inverse_sums.data();
  // The position of output first_index, then stepped by m / l whole and
  // fractional parts: the same as dividing (first_index + i) · m by l.
  const std::uint64_t start = static_cast<std::uint64_t>(first_index) * k.m;
  auto u = static_cast<std::int64_t>(start / l);
  std::uint64_t q = start % l;
  const auto step_u = static_cast<std::int64_t>(k.m / l);
  const std::uint64_t step_q = k.m % l;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) {
      q += step_q;
      const bool wrapped = q >= l;
      q -= wrapped ? l : 0;
      u += step_u + (wrapped ? 1 : 0);
    }
    const float* w = rows + q * static_cast<std::uint64_t>(width);
    if (u >= half && u - half + width <= len) {
      // Every tap (and the padding) inside the input.
      if constexpr (kWidth == kRowWidth) {
        out[i] = Taps::dot(w, in.at(u - half)) * inverse_sums[q];
      } else {
        out[i] = dot_taps<kWidth>(w, in.at(u - half), width) * inverse_sums[q];
      }
      continue;
    }
    // Near the ends: only the taps that land inside the input, normalised by
    // their own sum.
    const std::int64_t first = std::max(-k.half, -u);
    const std::int64_t last = std::min(k.half, len - 1 - u);
    float acc = 0.0f;
    float norm = 0.0f;
    for (std::int64_t j = first; j <= last; ++j) {
      const float weight = w[j + k.half];
      acc += weight * *in.at(u + j);
      norm += weight;
    }
    if (norm > 1e-6f) {
      out[i] = acc / norm;
    } else {
      out[i] = (u >= 0 && u < len) ? *in.at(u) : 0.0f;
    }
  }
}

__attribute__((target("avx"))) void resample_polyphase_avx(Input in, const Polyphase& k, std::span<float> out,
                                                           std::size_t first_index) {
  resample_polyphase_at<kRowWidth, AvxTaps>(in, k, out, first_index);
}

// The polyphase kernel eight outputs at a time (Polyphase::blocks), where
// every input a block reads lies inside the input; the outputs near the ends
// and those of a part block go through the kernel one at a time.
__attribute__((target("avx"))) void resample_blocks_avx(Input in, const Polyphase& k, std::span<float> out,
                                                        std::size_t first_index) {
  const std::int64_t len = in.len;
  const auto cols = static_cast<std::int64_t>(k.block_cols);
  const std::uint64_t l = k.l;
  const std::uint64_t start = static_cast<std::uint64_t>(first_index) * k.m;
  auto u = static_cast<std::int64_t>(start / l);
  std::uint64_t q = start % l;
  const auto step_u = static_cast<std::int64_t>((8 * k.m) / l);
  const std::uint64_t step_q = (8 * k.m) % l;
  std::size_t i = 0;
  for (; i + 8 <= out.size(); i += 8) {
    const std::int64_t from = u - k.half;
    if (q % k.block_spacing == 0 && from >= 0 && from + cols <= len) {
      const float* x = in.at(from);
      const float* w = &k.blocks[static_cast<std::size_t>(q / k.block_spacing * k.block_cols * 8)];
      __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps(), c = _mm256_setzero_ps(), d = _mm256_setzero_ps();
      for (std::int64_t col = 0; col < cols; col += 4, x += 4, w += 32) {
        a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_broadcast_ss(x), _mm256_loadu_ps(w)));
        b = _mm256_add_ps(b, _mm256_mul_ps(_mm256_broadcast_ss(x + 1), _mm256_loadu_ps(w + 8)));
        c = _mm256_add_ps(c, _mm256_mul_ps(_mm256_broadcast_ss(x + 2), _mm256_loadu_ps(w + 16)));
        d = _mm256_add_ps(d, _mm256_mul_ps(_mm256_broadcast_ss(x + 3), _mm256_loadu_ps(w + 24)));
      }
      _mm256_storeu_ps(out.data() + i, _mm256_add_ps(_mm256_add_ps(a, b), _mm256_add_ps(c, d)));
    } else if (k.width == kRowWidth) {
      resample_polyphase_at<kRowWidth, AvxTaps>(in, k, out.subspan(i, 8), first_index + i);
    } else {
      resample_polyphase_at<0>(in, k, out.subspan(i, 8), first_index + i);
    }
    q += step_q;
    const bool wrapped = q >= l;
    q -= wrapped ? l : 0;
    u += step_u + (wrapped ? 1 : 0);
  }
  if (i < out.size()) resample_polyphase_at<0>(in, k, out.subspan(i), first_index + i);
}

void resample_polyphase(Input in, const Polyphase& k, std::span<float> out, std::size_t first_index) {
  if (!k.blocks.empty()) {
    resample_blocks_avx(in, k, out, first_index);
  } else if (k.width == kRowWidth && has_wide_registers()) {
    resample_polyphase_avx(in, k, out, first_index);
  } else if (k.width == kRowWidth) {
    resample_polyphase_at<kRowWidth>(in, k, out, first_index);
  } else {
    resample_polyphase_at<0>(in, k, out, first_index);
  }
}

// Upsampling on the unstretched kernel tables. The position of output i,
// i · ratio, is held in fixed point with 64 fractional bits: the ratio (below
// 1) is exact there, so is every position (i · ratio without rounding, the
// same whichever stretch an output falls in), and stepping it from output to
// output costs an addition; the fraction's top 10 bits pick the table row, the
// next 24 the interpolation between it and the next.
template <typename Taps>
__attribute__((always_inline)) inline void resample_unit_with(Input in, double ratio, std::span<float> out,
                                                              std::size_t first_index) {
  const std::int64_t len = in.len;
  const std::int64_t half = std::min<std::int64_t>(kHalfTaps, len);
  const UnitKernel& unit = unit_kernel();
  const auto step = static_cast<std::uint64_t>(std::ldexp(ratio, 64));
  const unsigned __int128 start = static_cast<unsigned __int128>(first_index) * step;
  auto u = static_cast<std::int64_t>(start >> 64);
  auto frac = static_cast<std::uint64_t>(start);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) {
      const std::uint64_t next = frac + step;
      u += next < frac ? 1 : 0;
      frac = next;
    }
    const auto row = static_cast<int>(frac >> 54);
    const float f = static_cast<float>((frac >> 30) & 0xFFFFFF) * 0x1p-24f;
    if (u >= kHalfTaps && u - kHalfTaps + kRowWidth <= len) {
      // Every tap (and the padding) inside the input: four taps at a time,
      // the interpolated weights of the normalised rows summing to 1.
      const float* x = in.at(u - kHalfTaps);
      const float* n0 = &unit.normalised[static_cast<std::size_t>(row * kRowWidth)];
      const float* d = &unit.steps[static_cast<std::size_t>(row * kRowWidth)];
      out[i] = Taps::interpolated(n0, d, f, x);
      continue;
    }
    // Near the ends: only the taps that land inside the input, normalised by
    // their own sum.
    const float* w0 = &unit.rows[static_cast<std::size_t>(row * kRowWidth)];
    const float* w1 = w0 + kRowWidth;
    const std::int64_t first = std::max(-half, -u);
    const std::int64_t last = std::min(half, len - 1 - u);
    float acc = 0.0f;
    float norm = 0.0f;
    for (std::int64_t j = first; j <= last; ++j) {
      const auto c = static_cast<std::size_t>(j + kHalfTaps);
      const float w = w0[c] + f * (w1[c] - w0[c]);
      acc += w * *in.at(u + j);
      norm += w;
    }
    if (norm > 1e-6f) {
      out[i] = acc / norm;
    } else {
      out[i] = (u >= 0 && u < len) ? *in.at(u) : 0.0f;
    }
  }
}

// Eight outputs on the interpolated tables at a time: each output's taps
// summed in the lanes of one wide register, then the eight registers summed
// across together (a tree of pairwise additions) instead of one at a time.
// A group with an output near the ends goes through the kernel one output
// at a time.
__attribute__((target("avx"))) void resample_unit_avx(Input in, double ratio, std::span<float> out,
                                                      std::size_t first_index) {
  const std::int64_t len = in.len;
  const UnitKernel& unit = unit_kernel();
  const auto step = static_cast<std::uint64_t>(std::ldexp(ratio, 64));
  std::size_t i = 0;
  for (; i + 8 <= out.size(); i += 8) {
    const unsigned __int128 start = static_cast<unsigned __int128>(first_index + i) * step;
    auto u = static_cast<std::int64_t>(start >> 64);
    auto frac = static_cast<std::uint64_t>(start);
    // The last output of the group lies at most eight inputs further on.
    if (u < kHalfTaps || u + 8 - kHalfTaps + kRowWidth > len) {
      resample_unit_with<AvxTaps>(in, ratio, out.subspan(i, 8), first_index + i);
      continue;
    }
    __m256 sums[8];
    for (int k = 0; k < 8; ++k) {
      if (k > 0) {
        const std::uint64_t next = frac + step;
        u += next < frac ? 1 : 0;
        frac = next;
      }
      const auto row = static_cast<std::size_t>(frac >> 54) * kRowWidth;
      const __m256 f = _mm256_set1_ps(static_cast<float>((frac >> 30) & 0xFFFFFF) * 0x1p-24f);
      const float* n0 = &unit.normalised[row];
      const float* d = &unit.steps[row];
      const float* x = in.at(u - kHalfTaps);
      const __m256 w0 = _mm256_add_ps(_mm256_loadu_ps(n0), _mm256_mul_ps(f, _mm256_loadu_ps(d)));
      const __m256 w8 = _mm256_add_ps(_mm256_loadu_ps(n0 + 8), _mm256_mul_ps(f, _mm256_loadu_ps(d + 8)));
      // Taps 16 … 19 (only 16 weighs anything) in the low half.
      const __m128 wl = _mm_add_ps(_mm_loadu_ps(n0 + 16), _mm_mul_ps(_mm256_castps256_ps128(f), _mm_loadu_ps(d + 16)));
      const __m256 tail = _mm256_insertf128_ps(_mm256_setzero_ps(), _mm_mul_ps(wl, _mm_loadu_ps(x + 16)), 0);
      sums[k] = _mm256_add_ps(
          _mm256_add_ps(_mm256_mul_ps(w0, _mm256_loadu_ps(x)), _mm256_mul_ps(w8, _mm256_loadu_ps(x + 8))), tail);
    }
    const __m256 h01 = _mm256_hadd_ps(sums[0], sums[1]), h23 = _mm256_hadd_ps(sums[2], sums[3]);
    const __m256 h45 = _mm256_hadd_ps(sums[4], sums[5]), h67 = _mm256_hadd_ps(sums[6], sums[7]);
    const __m256 q0 = _mm256_hadd_ps(h01, h23), q1 = _mm256_hadd_ps(h45, h67);
    _mm256_storeu_ps(out.data() + i,
                     _mm256_add_ps(_mm256_permute2f128_ps(q0, q1, 0x20), _mm256_permute2f128_ps(q0, q1, 0x31)));
  }
  if (i < out.size()) resample_unit_with<AvxTaps>(in, ratio, out.subspan(i), first_index + i);
}

void resample_unit(Input in, double ratio, std::span<float> out, std::size_t first_index) {
  if (has_wide_registers()) {
    resample_unit_avx(in, ratio, out, first_index);
  } else {
    resample_unit_with<SseTaps>(in, ratio, out, first_index);
  }
}

// The windowed sinc. Upsampling (ratio up to 1) keeps the cut-off at the
// input's Nyquist frequency: 17 taps, zeros of the sinc on whole input
// offsets. Downsampling stretches the kernel by the ratio, which puts the
// cut-off at the output's Nyquist frequency: the sinc argument and the window
// are scaled by 1 / ratio and the taps cover offsets -8·ratio … 8·ratio, so
// partials between the two Nyquist frequencies are removed instead of folding
// back into the band. At a ratio of 1 both forms are the same kernel.
void resample_sinc(Input in, double ratio, std::span<float> out, std::size_t first_index) {
  if (ratio < 1.0) {
    resample_unit(in, ratio, out, first_index);
    return;
  }
  const std::int64_t len = in.len;
  const double stretch = ratio > 1.0 ? ratio : 1.0;
  // Offsets past the input's length never meet a sample, so an absurd ratio
  // does not make an absurd table.
  const std::int64_t half =
      std::min<std::int64_t>(saturating_cast<std::int64_t>(std::floor(static_cast<double>(kHalfTaps) * stretch)), len);
  std::vector<float> window;
  if (stretch != 1.0) {
    window.resize(static_cast<std::size_t>(2 * half + 1));
    for (std::int64_t j = -half; j <= half; ++j) {
      window[static_cast<std::size_t>(j + half)] = static_cast<float>(tap_window(static_cast<double>(j), stretch));
    }
  }
  const UnitKernel& unit = unit_kernel();
  const SincTable& table = sinc_table();
  const auto scale = static_cast<float>(kSteps / stretch);

  for (std::size_t i = 0; i < out.size(); ++i) {
    const double p = static_cast<double>(first_index + i) * ratio;
    const auto u = saturating_cast<std::int64_t>(std::floor(p));
    const auto t = static_cast<float>(p - static_cast<double>(u));
    // Only the taps that land inside the input.
    const std::int64_t first = std::max(-half, -u);
    const std::int64_t last = std::min(half, len - 1 - u);
    float acc = 0.0f;
    float norm = 0.0f;
    if (stretch == 1.0) {
      // A ratio of exactly 1: every output on an input sample.
      const float* w0 = &unit.rows[0];
      for (std::int64_t j = first; j <= last; ++j) {
        const float w = w0[static_cast<std::size_t>(j + kHalfTaps)];
        acc += w * *in.at(u + j);
        norm += w;
      }
    } else {
      float a[2] = {}, n[2] = {};
      for (std::int64_t j = first; j <= last; ++j) {
        const float w =
            table(std::fabs(t - static_cast<float>(j)) * scale) * window[static_cast<std::size_t>(j + half)];
        a[j & 1] += w * *in.at(u + j);
        n[j & 1] += w;
      }
      acc = a[0] + a[1];
      norm = n[0] + n[1];
    }
    if (norm > 1e-6f) {
      out[i] = acc / norm;
    } else {
      out[i] = (u >= 0 && u < len) ? *in.at(u) : 0.0f;
    }
  }
}

void resample_linear(std::span<const float> in, double ratio, std::span<float> out, std::size_t first_index) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double p = static_cast<double>(first_index + i) * ratio;
    const auto k = saturating_cast<std::uint64_t>(p);
    const auto t = static_cast<float>(p - static_cast<double>(k));
    const float a = at(in, k);
    const float b = at(in, k + 1);
    out[i] = a + t * (b - a);
  }
}

void resample_cubic(std::span<const float> in, double ratio, std::span<float> out, std::size_t first_index) {
  constexpr float kThird = 1.0f / 3.0f;
  constexpr float kSixth = 1.0f / 6.0f;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double p = static_cast<double>(first_index + i) * ratio;
    const auto k = saturating_cast<std::uint64_t>(p);
    const auto t = static_cast<float>(p - static_cast<double>(k));
    const float ym1 = k == 0 ? in[0] : at(in, k - 1);
    const float y0 = at(in, k);
    const float y1 = at(in, k + 1);
    const float y2 = at(in, k + 2);
    const float c1 = y1 - ym1 * kThird - y0 * 0.5f - y2 * kSixth;
    const float c2 = (ym1 + y1) * 0.5f - y0;
    const float c3 = (y0 - y1) * 0.5f + (y2 - ym1) * kSixth;
    out[i] = y0 + t * (c1 + t * (c2 + t * c3));
  }
}

}  // namespace

std::vector<float> zeroed_samples(std::size_t n) {
  std::vector<float> out;
  out.reserve(n);
  const std::uintptr_t page = 4096;
  const auto first = (reinterpret_cast<std::uintptr_t>(out.data()) + page - 1) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(out.data() + n) & ~(page - 1);
  // Where the system lacks it, the zeroing below brings the pages in.
  if (end > first + 4 * page) ::madvise(reinterpret_cast<void*>(first), end - first, kPopulateWrite);
  out.resize(n);
  return out;
}

std::vector<float> resample_audio(std::span<const float> samples, bool high_quality, double source_rate,
                                  double target_rate) {
  return resample_audio(samples, high_quality, source_rate, target_rate, nullptr, {});
}

std::vector<float> resample_audio(std::span<const float> samples, bool high_quality, double source_rate,
                                  double target_rate, const std::atomic<bool>* cancel, const StretchRunner& run) {
  return resample_audio(samples, high_quality, source_rate, target_rate, cancel, run, std::nullopt);
}

namespace {

// The input a stretch of outputs reads: the outputs [first, first + count)
// and a buffer of the stretch's own to hold frames in.
using StretchInput = std::function<Input(std::size_t first, std::size_t count, std::vector<float>& frames)>;

// A conversion of `len` input frames, made in stretches of outputs that each
// read their input through `input` (the linear and cubic modes read `whole`).
std::vector<float> convert(std::int64_t len, std::span<const float> whole, const StretchInput& input, bool high_quality,
                           double source_rate, double target_rate, const std::atomic<bool>* cancel,
                           const StretchRunner& run, std::optional<ExactRatio> exact) {
  const double ratio = source_rate / target_rate;
  const double length = std::ceil(static_cast<double>(len) / ratio);
  // A zero source rate makes the length infinite; anything past the cap is an
  // absurd rate pair, not a sample to allocate for.
  if (!(ratio > 0.0) || !(length <= static_cast<double>(kMaxResampledLength))) return {};
  const auto n = saturating_cast<std::uint64_t>(length);
  if (n == 0) return {};

  std::vector<float> out = zeroed_samples(n);
  Polyphase polyphase;
  if (high_quality) {
    polyphase = exact ? Polyphase::of_fraction(exact->source_step, exact->target_step, len, n)
                      : Polyphase::of_rates(source_rate, target_rate, len, n);
  }
  // Each output sample depends only on its own position, so the output is
  // made in stretches, with the cancel flag looked at between them.
  constexpr std::size_t kStretch = 16384;
  std::atomic<bool> stopped{false};
  auto stretch = [&](std::size_t k) {
    if (cancel != nullptr && cancel->load(std::memory_order_acquire)) {
      stopped.store(true, std::memory_order_relaxed);
      return;
    }
    const std::size_t first = k * kStretch;
    const std::span<float> part = std::span<float>(out).subspan(first, std::min(kStretch, out.size() - first));
    if (!high_quality) {
      if (std::fabs(ratio - 1.0) < 0.15) {
        resample_linear(whole, ratio, part, first);
      } else {
        resample_cubic(whole, ratio, part, first);
      }
      return;
    }
    std::vector<float> frames;
    const Input in = input(first, part.size(), frames);
    if (polyphase.usable()) {
      resample_polyphase(in, polyphase, part, first);
    } else {
      resample_sinc(in, ratio, part, first);
    }
  };
  const std::size_t stretches = (out.size() + kStretch - 1) / kStretch;
  if (run) {
    run(stretches, stretch);
  } else {
    for (std::size_t k = 0; k < stretches && !stopped.load(std::memory_order_relaxed); ++k) stretch(k);
  }
  if (stopped.load(std::memory_order_relaxed)) return {};
  return out;
}

}  // namespace

std::vector<float> resample_audio(std::span<const float> samples, bool high_quality, double source_rate,
                                  double target_rate, const std::atomic<bool>* cancel, const StretchRunner& run,
                                  std::optional<ExactRatio> exact) {
  if (samples.empty()) return {};
  if (std::fabs(source_rate - target_rate) < 0.1) return {samples.begin(), samples.end()};
  const auto len = static_cast<std::int64_t>(samples.size());
  const StretchInput whole = [&](std::size_t, std::size_t, std::vector<float>&) {
    return Input{samples.data(), 0, len};
  };
  return convert(len, samples, whole, high_quality, source_rate, target_rate, cancel, run, exact);
}

std::vector<float> resample_frames(std::uint64_t frames, const FrameSource& source, double source_rate,
                                   double target_rate, const std::atomic<bool>* cancel, const StretchRunner& run,
                                   std::optional<ExactRatio> exact) {
  if (frames == 0 || frames > kMaxResampledLength) return {};
  const auto len = static_cast<std::int64_t>(frames);
  if (std::fabs(source_rate - target_rate) < 0.1) {
    std::vector<float> copy = zeroed_samples(static_cast<std::size_t>(frames));
    source(0, copy);
    return copy;
  }
  const double ratio = source_rate / target_rate;
  if (!(ratio > 0.0 && ratio <= kMaxWindowedRatio)) return {};
  // Every tap of the stretch's outputs, with room for the kernels' padding
  // and blocks of eight: the widest kernel reaches 8 · ratio inputs either
  // side of an output, the blocks up to 64 inputs on from their first.
  const auto reach = static_cast<std::int64_t>(std::ceil(8.0 * std::max(ratio, 1.0))) + 128;
  const StretchInput window = [&](std::size_t first, std::size_t count, std::vector<float>& held) {
    const auto from =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(static_cast<double>(first) * ratio)) - reach);
    const auto to = std::min<std::int64_t>(
        len, static_cast<std::int64_t>(std::ceil(static_cast<double>(first + count) * ratio)) + reach);
    held.resize(static_cast<std::size_t>(std::max<std::int64_t>(to - from, 0)));
    source(static_cast<std::uint64_t>(from), held);
    return Input{held.data(), from, len};
  };
  return convert(len, {}, window, true, source_rate, target_rate, cancel, run, exact);
}

}  // namespace orvane::dsp
