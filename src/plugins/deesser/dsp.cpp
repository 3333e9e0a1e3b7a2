#include "plugins/deesser/dsp.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

#include "common/base/numeric.h"
#include "common/dsp/random.h"

namespace orvane::deesser {

namespace {

// Inputs this small (exact zeros among them) are replaced by a trace of the
// channel's noise, so silence never freezes the detector.
constexpr double kTinyInput = 1.18e-23;
constexpr double kTinyScale = 1.18e-17;
constexpr double kBendScale = 1.3;
constexpr double kDitherScale = 5.5e-36;

struct BlockSettings {
  uint32_t n;
  double nd;
  double gain;
  double speed;
  double ceiling;
  double k;
};

uint32_t xorshift(uint32_t s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// How much the window bends: the product over the window of the changes of
// slope, each counted only where it is below 1 (the first enters twice).
double sense(DeesserChannel& ch, double x, const BlockSettings& b) {
  std::array<double, kMaxWindow + 1>& s = ch.samples;
  std::array<double, kMaxWindow + 1>& sl = ch.slopes;
  const uint32_t n = b.n;
  s[0] = x;
  for (uint32_t j = n; j >= 1; --j) s[j] = s[j - 1];
  if (ch.slopes_window == n) {
    // The history moved one place, and so do the slopes computed from it:
    // the same values as computing them again, without the divisions.
    for (uint32_t j = n - 1; j >= 3; --j) sl[j] = sl[j - 1];
    if (n >= 3) sl[2] = (s[1] - s[2]) / kBendScale * (s[2] - s[3]);
  } else {
    for (uint32_t j = n - 1; j >= 2; --j) sl[j] = (s[j - 1] - s[j]) / kBendScale * (s[j] - s[j + 1]);
    ch.slopes_window = n;
  }
  const double d = s[1] - s[2];
  sl[1] = d / kBendScale * d;
  double result = std::fabs(sl[1] - sl[2]) * b.nd * b.nd;
  for (uint32_t j = n - 1; j >= 1; --j) {
    const double m = std::fabs(sl[j] - sl[j + 1]) * b.nd * b.nd;
    // A product by 1.0 is exact: the same as skipping the term, without a
    // branch the data decides.
    result *= m < 1.0 ? m : 1.0;
  }
  return result;
}

// The clamped bend term of two neighbouring slopes.
double bend_term(double newer, double older, const BlockSettings& b) {
  const double m = std::fabs(newer - older) * b.nd * b.nd;
  return m < 1.0 ? m : 1.0;
}

// The detector of one channel while its window stays (n >= 4), without
// shifting the histories: the slopes and their clamped terms go into rings,
// each stored twice (at i and i + kRing) so the newest n always lie side by
// side. sense() shifts slopes 2..n-1 one place per sample and leaves entry n
// where it was, so its terms 2..n-2 are the terms of slope 2 computed in the
// last n-3 samples, term n-1 pairs the slope from n-3 samples ago with the
// fixed entry n, and term 1 is new each sample. The product runs in the same
// order as there, so the result is the same to the last bit.
struct FastSense {
  static constexpr uint32_t kRing = 64;
  std::array<double, 2 * kRing> samples{};  // the newest at `at`, older above
  std::array<double, 2 * kRing> slope2{};   // slope 2 of each sample
  std::array<double, 2 * kRing> terms{};    // term 2 of each sample
  uint32_t at = 0;                          // index of the newest entry, counting down
  double fixed = 0.0;                       // slopes[n], unchanged while the window stays

  void push(double sample, double s2, double term) {
    at = (at + kRing - 1) % kRing;
    samples[at] = samples[at + kRing] = sample;
    slope2[at] = slope2[at + kRing] = s2;
    terms[at] = terms[at + kRing] = term;
  }

  // From the channel's arrays, which sense() has brought up to date for n.
  void load(const DeesserChannel& ch, const BlockSettings& b) {
    const uint32_t n = b.n;
    at = 0;
    fixed = ch.slopes[n];
    last_slope1 = ch.slopes[1];
    // Oldest first. At k samples back: samples[k + 1], slopes[k + 2] and the
    // term of slopes k + 2 and k + 3.
    for (uint32_t k = n; k-- > 0;) {
      const double s2 = k + 2 <= n - 1 ? ch.slopes[k + 2] : 0.0;
      const double term = k + 2 <= n - 2 ? bend_term(ch.slopes[k + 2], ch.slopes[k + 3], b) : 0.0;
      push(ch.samples[k + 1], s2, term);
    }
  }

  // Back into the channel's arrays, as sense() would have left them.
  void store(DeesserChannel& ch, const BlockSettings& b) const {
    const uint32_t n = b.n;
    ch.samples[0] = samples[at];
    for (uint32_t j = 1; j <= n; ++j) ch.samples[j] = samples[at + j - 1];
    ch.slopes[1] = last_slope1;
    for (uint32_t j = 2; j <= n - 1; ++j) ch.slopes[j] = slope2[at + j - 2];
  }

  double sense(double x, const BlockSettings& b) {
    const uint32_t n = b.n;
    const double s1 = x, s2 = samples[at], s3 = samples[at + 1];
    const double newest_slope2 = (s1 - s2) / kBendScale * (s2 - s3);
    push(x, newest_slope2, bend_term(newest_slope2, slope2[at], b));
    const double d = s1 - s2;
    last_slope1 = d / kBendScale * d;
    double result = std::fabs(last_slope1 - newest_slope2) * b.nd * b.nd;
    result *= bend_term(slope2[at + n - 3], fixed, b);
    const double* t = terms.data() + at;
    for (uint32_t k = n - 3; k >= 1; --k) result *= t[k - 1];
    result *= bend_term(last_slope1, newest_slope2, b);
    return result;
  }

  double last_slope1 = 0.0;
};

// The ratio and the split at the low-pass for a sample and its sense; `a`
// chooses the phase.
double apply(DeesserChannel& ch, double x, double sensed, bool a, const BlockSettings& b) {
  const double t = std::min(b.gain, 1.0 + b.gain * b.gain * sensed);
  double& lowpass = a ? ch.lowpass_a : ch.lowpass_b;
  double& ratio = a ? ch.ratio_a : ch.ratio_b;
  lowpass = b.k * x + lowpass * (1.0 - b.k);
  ratio = ratio * (1.0 - b.speed) + t * b.speed;
  if (ratio > b.ceiling) ratio = b.ceiling;
  return ratio > 1.0 ? lowpass + (x - lowpass) / ratio : x;
}

// Adds noise of about +-5.4e-8 * 2^floor(log2 |y|), the last bits of a
// 32-bit float's mantissa; exact zeros get none.
double dither(DeesserChannel& ch, double y) {
  ch.noise = xorshift(ch.noise);
  if (y == 0.0) return y;
  const double noise = (static_cast<double>(ch.noise) - 2147483647.0) * kDitherScale;
  // 2^(floor(log2 |y|) + 62) straight from y's exponent field: y is normal
  // and far from the ends of the range for every sample of audio.
  const uint64_t biased = (std::bit_cast<uint64_t>(y) >> 52) & 0x7FF;
  if (biased > 0 && biased + 62 < 0x7FF) return y + std::bit_cast<double>((biased + 62) << 52) * noise;
  // floor(log2 |y|), exactly; NaN counts as 0 and infinity as the largest.
  const int e = std::isnan(y) ? 0 : std::isinf(y) ? INT_MAX : std::ilogb(y);
  const double power = std::ldexp(1.0, std::clamp(e, -2000, 2000) + 62);
  return y + power * noise;
}

}  // namespace

uint32_t window_length(double sharpness) {
  const uint32_t n = saturating_round<uint32_t>(sharpness * static_cast<double>(kMaxWindow));
  return std::clamp<uint32_t>(n, 2, kMaxWindow);
}

DeesserDsp new_dsp_defaults() {
  DeesserDsp fresh;
  fresh.channels[0].noise = dsp::random_word();
  fresh.channels[1].noise = dsp::random_word();
  return fresh;
}

void reset_detector(DeesserDsp& detector) {
  const double rate = detector.sample_rate;
  detector = new_dsp_defaults();
  detector.sample_rate = rate;
}

void DeesserDsp::process(std::span<float> left, std::span<float> right, const DeesserParams& params) {
  run(left, right, params, true);
}

void DeesserDsp::process_shifting(std::span<float> left, std::span<float> right, const DeesserParams& params) {
  run(left, right, params, false);
}

void DeesserDsp::run(std::span<float> left, std::span<float> right, const DeesserParams& params, bool use_rings) {
  const size_t count = std::min(left.size(), right.size());
  BlockSettings b;
  b.n = window_length(params.sharpness);
  b.nd = static_cast<double>(b.n);
  const double scale = sample_rate / 44100.0;
  const double a = params.intensity;
  b.gain = (a * a) * (a * a) * a * (8192.0 / scale);
  b.speed = 0.1 / b.nd;
  b.ceiling = 1.0 / (params.depth + 0.0001);
  b.k = params.filter;

  // From a window of 4 on, a channel whose slopes are up to date for it runs
  // on rings (see FastSense); the arrays hear back at the end of the block.
  const bool rings = use_rings && b.n >= 4;
  std::array<FastSense, 2> fast;
  std::array<bool, 2> on_rings = {false, false};
  for (size_t c = 0; c < 2; ++c) {
    if (rings && channels[c].slopes_window == b.n) {
      fast[c].load(channels[c], b);
      on_rings[c] = true;
    }
  }
  const std::array<std::span<float>, 2> buffers = {left, right};
  for (size_t i = 0; i < count; ++i) {
    for (size_t c = 0; c < 2; ++c) {
      DeesserChannel& ch = channels[c];
      double x = static_cast<double>(buffers[c][i]);
      if (std::fabs(x) < kTinyInput) x = static_cast<double>(ch.noise) * kTinyScale;
      double sensed;
      if (on_rings[c]) {
        sensed = fast[c].sense(x, b);
      } else {
        sensed = sense(ch, x, b);
        if (rings) {
          fast[c].load(ch, b);
          on_rings[c] = true;
        }
      }
      double y = apply(ch, x, sensed, flip, b);
      if (params.monitor) y = x - y;
      buffers[c][i] = static_cast<float>(dither(ch, y));
    }
    flip = !flip;
  }
  for (size_t c = 0; c < 2; ++c) {
    if (on_rings[c]) fast[c].store(channels[c], b);
  }
}

}  // namespace orvane::deesser
