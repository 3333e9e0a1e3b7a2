#include "plugins/saturator/dsp.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane::saturator {

namespace {

// The algebraic sigmoid u / sqrt(1 + u²) and its antiderivative sqrt(1 + u²):
// cheap (one square root), smooth, and its harmonics fall off quickly.
double sigmoid(double u) { return u / std::sqrt(1.0 + u * u); }
double sigmoid_integral(double u) { return std::sqrt(1.0 + u * u); }

double drive_of(double amount) { return 1.0 + (kMaxDrive - 1.0) * amount; }

// Below this input step the difference quotient of class B loses its
// digits; the curve at the midpoint is its limit.
constexpr double kAdaaMinStep = 1e-7;

// One stage's constants at one amount a: h = (1 − a)·x + a·f and
// H = (1 − a)·x²/2 + a·F, with f and F as the free functions below compute
// them.
struct Stage {
  enum Kind { Triode, ClassAb, ClassB } kind;
  double a = 0.0, g = 1.0, inv_g = 1.0, bias = 0.0, rest = 0.0, scale = 1.0, zone = 0.0;

  static Stage at(Kind kind, double amount) {
    Stage s{kind};
    s.a = amount;
    if (kind == ClassB) {
      s.zone = kMaxDeadZone * amount;
      s.scale = 1.0 / (1.0 - s.zone);
      return s;
    }
    s.g = drive_of(amount);
    s.inv_g = 1.0 / s.g;
    s.bias = kind == Triode ? kTriodeBias : 0.0;
    s.rest = sigmoid(s.bias);
    s.scale = 1.0 / (sigmoid(s.g + s.bias) - s.rest);
    return s;
  }
  double f(double x) const {
    if (kind == ClassB) {
      const double beyond = std::max(std::fabs(x) - zone, 0.0) * scale;
      return x < 0.0 ? -beyond : beyond;
    }
    return (sigmoid(g * x + bias) - rest) * scale;
  }
  double F(double x) const {
    if (kind == ClassB) {
      const double beyond = std::max(std::fabs(x) - zone, 0.0);
      return 0.5 * beyond * beyond * scale;
    }
    return (sigmoid_integral(g * x + bias) * inv_g - rest * x) * scale;
  }
};

using Lanes = __m128d;

Lanes splat(double v) { return _mm_set1_pd(v); }
// {a[1], b[0]}: with a holding samples k − 2, k − 1 and b samples k, k + 1,
// the pair before b.
Lanes before(Lanes a, Lanes b) { return _mm_shuffle_pd(a, b, 1); }
Lanes abs_of(Lanes v) { return _mm_andnot_pd(splat(-0.0), v); }
Lanes select(Lanes mask, Lanes yes, Lanes no) { return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no)); }

// The constants of one stage for each host sample of a chunk, side by side
// so that a glide computes two samples' constants per vector operation: the
// first entry alone while the amount holds still, one per sample while it
// glides. For the sigmoids lin = (1 − a)/2 and wet = a·scale; for class B
// lin = 1 − a and wet = a.
struct StageRamp {
  alignas(16) double g[kChunk], lin[kChunk], wet[kChunk], zone[kChunk], scale[kChunk];
  double bias = 0.0, rest = 0.0;
  bool gliding = false;
  uint32_t at(uint32_t j) const { return gliding ? j : 0; }
};

// The amounts of host samples first + j and first + j + 1 of a block of n
// gliding from `from` to `to`.
Lanes amounts(float from, float to, uint32_t first, uint32_t j, double inv_n) {
  const Lanes t = _mm_set_pd(static_cast<double>(first + j + 2), static_cast<double>(first + j + 1)) * splat(inv_n);
  return splat(from) + splat(static_cast<double>(to) - static_cast<double>(from)) * t;
}

void fill_sigmoid_ramp(StageRamp& ramp, Stage::Kind kind, float from, float to, uint32_t first, uint32_t m,
                       double inv_n) {
  const Stage still = Stage::at(kind, to);
  ramp.bias = still.bias;
  ramp.rest = still.rest;
  ramp.gliding = from != to;
  if (!ramp.gliding) {
    ramp.g[0] = still.g;
    ramp.lin[0] = 0.5 * (1.0 - still.a);
    ramp.wet[0] = still.a * still.scale;
    return;
  }
  // Stage::at's arithmetic, two samples at a time.
  const Lanes one = splat(1.0), bias = splat(still.bias), rest = splat(still.rest);
  for (uint32_t j = 0; j < m; j += 2) {
    const Lanes a = amounts(from, to, first, j, inv_n);
    const Lanes g = one + splat(kMaxDrive - 1.0) * a;
    const Lanes top = g + bias;
    const Lanes scale = one / (top / _mm_sqrt_pd(one + top * top) - rest);
    _mm_store_pd(ramp.g + j, g);
    _mm_store_pd(ramp.lin + j, splat(0.5) * (one - a));
    _mm_store_pd(ramp.wet + j, a * scale);
  }
}

void fill_class_b_ramp(StageRamp& ramp, float from, float to, uint32_t first, uint32_t m, double inv_n) {
  ramp.gliding = from != to;
  const Lanes one = splat(1.0);
  for (uint32_t j = 0; j < (ramp.gliding ? m : 1); j += 2) {
    const Lanes a = ramp.gliding ? amounts(from, to, first, j, inv_n) : splat(to);
    const Lanes zone = splat(kMaxDeadZone) * a;
    _mm_store_pd(ramp.zone + j, zone);
    _mm_store_pd(ramp.scale + j, one / (one - zone));
    _mm_store_pd(ramp.lin + j, one - a);
    _mm_store_pd(ramp.wet + j, a);
  }
}

// A sigmoid stage in place over the 4·m oversampled samples of a chunk.
//
// With u = g·x + bias and s = sqrt(1 + u²), the difference quotient of the
// antiderivative is, exactly,
//   (H(x) − H(x₋₁)) / (x − x₋₁) = (1 − a)·(x + x₋₁)/2 + a·scale·((u + u₋₁) / (s + s₋₁) − rest),
// since s − s₋₁ = (u² − u₋₁²) / (s + s₋₁) and u − u₋₁ = g·(x − x₋₁). It needs
// no fallback for small steps (at x = x₋₁ it is the curve itself) and loses
// no digits. Where the constants change (the chunk's start, every host sample
// of a glide) the previous sample is taken at the new ones, as the quotient
// of one antiderivative must.
void sigmoid_stage(double* w, uint32_t m, const StageRamp& ramp, double& x_prev) {
  Lanes px = splat(x_prev), pu = splat(0.0), ps = splat(1.0);
  const Lanes one = splat(1.0), bias = splat(ramp.bias), rest = splat(ramp.rest);
  for (uint32_t j = 0; j < m; ++j) {
    const uint32_t c = ramp.at(j);
    const Lanes g = splat(ramp.g[c]), lin = splat(ramp.lin[c]), wet = splat(ramp.wet[c]);
    if (j == 0 || ramp.gliding) {
      pu = g * px + bias;
      ps = _mm_sqrt_pd(one + pu * pu);
    }
    double* p = w + 4 * j;
    const Lanes x01 = _mm_loadu_pd(p), x23 = _mm_loadu_pd(p + 2);
    const Lanes u01 = g * x01 + bias, u23 = g * x23 + bias;
    const Lanes s01 = _mm_sqrt_pd(one + u01 * u01), s23 = _mm_sqrt_pd(one + u23 * u23);
    const Lanes y01 = lin * (x01 + before(px, x01)) + wet * ((u01 + before(pu, u01)) / (s01 + before(ps, s01)) - rest);
    const Lanes y23 =
        lin * (x23 + before(x01, x23)) + wet * ((u23 + before(u01, u23)) / (s23 + before(s01, s23)) - rest);
    _mm_storeu_pd(p, y01);
    _mm_storeu_pd(p + 2, y23);
    px = x23;
    pu = u23;
    ps = s23;
  }
  x_prev = px[1];
}

// Class B in place over a chunk: the textbook quotient of F = scale·b²/2
// (b the input's distance beyond the zone), and the curve at the midpoint
// where the step is too small for it.
void class_b_stage(double* w, uint32_t m, const StageRamp& ramp, double& x_prev) {
  Lanes px = splat(x_prev), pF = splat(0.0);
  const Lanes min_step = splat(kAdaaMinStep), zero = splat(0.0), half = splat(0.5), sign = splat(-0.0);
  for (uint32_t j = 0; j < m; ++j) {
    const uint32_t c = ramp.at(j);
    const Lanes zone = splat(ramp.zone[c]), scale = splat(ramp.scale[c]), half_scale = half * scale;
    const Lanes lin = splat(ramp.lin[c]), a = splat(ramp.wet[c]);
    if (j == 0 || ramp.gliding) {
      const Lanes beyond = _mm_max_pd(abs_of(px) - zone, zero);
      pF = beyond * beyond * half_scale;
    }
    double* p = w + 4 * j;
    const Lanes x[2] = {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)};
    Lanes F[2];
    for (int h = 0; h < 2; ++h) {
      const Lanes beyond = _mm_max_pd(abs_of(x[h]) - zone, zero);
      F[h] = beyond * beyond * half_scale;
    }
    const Lanes x_before[2] = {before(px, x[0]), before(x[0], x[1])};
    const Lanes F_before[2] = {before(pF, F[0]), before(F[0], F[1])};
    for (int h = 0; h < 2; ++h) {
      const Lanes dx = x[h] - x_before[h];
      const Lanes small = _mm_cmplt_pd(abs_of(dx), min_step);
      const Lanes quotient = (F[h] - F_before[h]) / select(small, splat(1.0), dx);
      const Lanes mid = half * (x[h] + x_before[h]);
      const Lanes beyond = _mm_max_pd(abs_of(mid) - zone, zero) * scale;
      const Lanes at_mid = _mm_or_pd(beyond, _mm_and_pd(mid, sign));
      _mm_storeu_pd(p + 2 * h, lin * mid + a * select(small, at_mid, quotient));
    }
    px = x[1];
    pF = F[1];
  }
  x_prev = px[1];
}

bool active(float from, float to) { return from != 0.0f || to != 0.0f; }

}  // namespace

double triode_curve(double x, double amount) { return Stage::at(Stage::Triode, amount).f(x); }
double triode_antiderivative(double x, double amount) { return Stage::at(Stage::Triode, amount).F(x); }
double class_ab_curve(double x, double amount) { return Stage::at(Stage::ClassAb, amount).f(x); }
double class_ab_antiderivative(double x, double amount) { return Stage::at(Stage::ClassAb, amount).F(x); }
double class_b_curve(double x, double amount) { return Stage::at(Stage::ClassB, amount).f(x); }
double class_b_antiderivative(double x, double amount) { return Stage::at(Stage::ClassB, amount).F(x); }

SaturatorDsp new_dsp_defaults(double sample_rate) {
  SaturatorDsp dsp;
  dsp.sample_rate = sample_rate;
  dsp.dc_pole = 1.0 - 2.0 * std::numbers::pi * kDcBlockerHz / (kOversampling * sample_rate);
  return dsp;
}

void saturator_process_channel(SaturatorDsp& dsp, uint32_t channel, const SaturatorSettings& target, const float* in,
                               float* out, uint32_t n) {
  if (channel >= kMaxChannels || n == 0) return;
  ChannelState& ch = dsp.channels[channel];
  const SaturatorSettings& from = dsp.current;
  const bool triode = active(from.triode, target.triode);
  const bool class_ab = active(from.class_ab, target.class_ab);
  const bool class_b = active(from.class_b, target.class_b);
  const bool any = triode || class_ab || class_b;
  if (!triode) ch.dc_x1 = ch.dc_y1 = 0.0;
  const double inv_n = 1.0 / static_cast<double>(n);

  alignas(16) double twice[2 * kChunk];
  alignas(16) double dry[kOversampling * kChunk];
  alignas(16) double wet[kOversampling * kChunk];
  StageRamp tri_ramp, ab_ramp, b_ramp;
  for (uint32_t first = 0; first < n; first += kChunk) {
    const uint32_t m = std::min(kChunk, n - first);
    const uint32_t os = kOversampling * m;
    ch.up.process_block(in + first, twice, m);
    ch.up2.process_block(twice, dry, 2 * m);
    if (!any) {
      // Keep the decimators and the stages' memories current for a later
      // switch-in; the output is the input itself.
      ch.down2.process_block(dry, twice, 2 * m);
      ch.down.process_block(twice, wet, m);
      ch.triode_x1 = ch.class_ab_x1 = ch.class_b_x1 = dry[os - 1];
      if (out != in) std::copy(in + first, in + first + m, out + first);
      continue;
    }
    std::copy(dry, dry + os, wet);
    if (triode) {
      fill_sigmoid_ramp(tri_ramp, Stage::Triode, from.triode, target.triode, first, m, inv_n);
      sigmoid_stage(wet, m, tri_ramp, ch.triode_x1);
    } else {
      ch.triode_x1 = wet[os - 1];
    }
    if (class_ab) {
      fill_sigmoid_ramp(ab_ramp, Stage::ClassAb, from.class_ab, target.class_ab, first, m, inv_n);
      sigmoid_stage(wet, m, ab_ramp, ch.class_ab_x1);
    } else {
      ch.class_ab_x1 = wet[os - 1];
    }
    if (class_b) {
      fill_class_b_ramp(b_ramp, from.class_b, target.class_b, first, m, inv_n);
      class_b_stage(wet, m, b_ramp, ch.class_b_x1);
    } else {
      ch.class_b_x1 = wet[os - 1];
    }
    if (triode) {
      // After the last stage: the stages after the triode turn its
      // asymmetric output into a further offset of their own.
      double x1 = ch.dc_x1, y1 = ch.dc_y1;
      for (uint32_t k = 0; k < os; ++k) {
        const double y = wet[k] - x1 + dsp.dc_pole * y1;
        x1 = wet[k];
        y1 = y;
        wet[k] = y;
      }
      ch.dc_x1 = x1;
      ch.dc_y1 = y1;
    }
    for (uint32_t j = 0; j < m; ++j) {
      const double t = static_cast<double>(first + j + 1) * inv_n;
      const double mix = from.mix + (target.mix - from.mix) * t;
      for (int k = 0; k < kOversampling; ++k) {
        double& w = wet[kOversampling * j + k];
        const double d = dry[kOversampling * j + k];
        w = d + mix * (w - d);
      }
    }
    ch.down2.process_block(wet, twice, 2 * m);
    ch.down.process_block(twice, out + first, m);
  }
}

void saturator_end_block(SaturatorDsp& dsp, const SaturatorSettings& target) { dsp.current = target; }

}  // namespace orvane::saturator
