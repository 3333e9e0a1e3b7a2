#include "plugins/saturator/dsp.h"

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

// Below this input step the difference quotient loses its digits; the curve
// at the midpoint is its limit.
constexpr double kAdaaMinStep = 1e-7;

// One stage's constants at one amount a: h = (1 − a)·x + a·f and
// H = (1 − a)·x²/2 + a·F, with f and F as the free functions below compute
// them, folded so that a sample costs one square root (the sigmoids) and one
// division.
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
  double H(double x) const { return (1.0 - a) * 0.5 * x * x + a * F(x); }
  double h(double x) const { return (1.0 - a) * x + a * f(x); }
};

// One sample of a stage through its antiderivative. With constants that did
// not move since the last sample, H(x₋₁) is the one kept from then.
double adaa(AdaaState& s, double x, const Stage& st, bool moved) {
  const double x1 = s.x1;
  const double h1 = moved ? st.H(x1) : s.h1;
  const double h_now = st.H(x);
  s.x1 = x;
  s.h1 = h_now;
  const double dx = x - x1;
  if (std::fabs(dx) < kAdaaMinStep) return st.h(0.5 * (x + x1));
  return (h_now - h1) / dx;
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

void saturator_process_channel(SaturatorDsp& dsp, uint32_t channel, const SaturatorSettings& target,
                               const float* in, float* out, uint32_t n) {
  if (channel >= kMaxChannels || n == 0) return;
  ChannelState& ch = dsp.channels[channel];
  const SaturatorSettings& from = dsp.current;
  const bool triode = active(from.triode, target.triode);
  const bool class_ab = active(from.class_ab, target.class_ab);
  const bool class_b = active(from.class_b, target.class_b);
  const bool any = triode || class_ab || class_b;
  if (!triode) ch.dc_x1 = ch.dc_y1 = 0.0;
  const double inv_n = 1.0 / static_cast<double>(n);

  const bool gliding = from.triode != target.triode || from.class_ab != target.class_ab ||
                       from.class_b != target.class_b;
  Stage st_tri = Stage::at(Stage::Triode, target.triode);
  Stage st_ab = Stage::at(Stage::ClassAb, target.class_ab);
  Stage st_b = Stage::at(Stage::ClassB, target.class_b);
  // Kept antiderivatives are of the last block's end; a new block starts by
  // computing them afresh.
  bool moved = true;

  for (uint32_t i = 0; i < n; ++i) {
    const double x = in[i];
    const auto [h0, h1] = ch.up.process(x);
    const auto [u0, u1] = ch.up2.process(h0);
    const auto [u2, u3] = ch.up2.process(h1);
    if (!any) {
      // Keep the filters and the stages' memories current for a later switch-in.
      const double d0 = ch.down2.process(u0, u1);  // in stream order: two statements
      ch.down.process(d0, ch.down2.process(u2, u3));
      ch.triode.x1 = ch.class_ab.x1 = ch.class_b.x1 = u3;
      out[i] = in[i];
      continue;
    }
    const double t = static_cast<double>(i + 1) * inv_n;
    if (gliding) {
      st_tri = Stage::at(Stage::Triode, from.triode + (target.triode - from.triode) * t);
      st_ab = Stage::at(Stage::ClassAb, from.class_ab + (target.class_ab - from.class_ab) * t);
      st_b = Stage::at(Stage::ClassB, from.class_b + (target.class_b - from.class_b) * t);
      moved = true;
    }
    const double mix = from.mix + (target.mix - from.mix) * t;
    double mixed[kOversampling];
    const double os[kOversampling] = {u0, u1, u2, u3};
    for (int k = 0; k < kOversampling; ++k) {
      double w = os[k];
      if (triode) {
        w = adaa(ch.triode, w, st_tri, moved);
        const double y = w - ch.dc_x1 + dsp.dc_pole * ch.dc_y1;
        ch.dc_x1 = w;
        ch.dc_y1 = y;
        w = y;
      } else {
        ch.triode.x1 = w;
      }
      if (class_ab) {
        w = adaa(ch.class_ab, w, st_ab, moved);
      } else {
        ch.class_ab.x1 = w;
      }
      if (class_b) {
        w = adaa(ch.class_b, w, st_b, moved);
      } else {
        ch.class_b.x1 = w;
      }
      moved = false;
      mixed[k] = os[k] + mix * (w - os[k]);
    }
    const double d0 = ch.down2.process(mixed[0], mixed[1]);  // in stream order: two statements
    out[i] = static_cast<float>(ch.down.process(d0, ch.down2.process(mixed[2], mixed[3])));
  }
}

void saturator_end_block(SaturatorDsp& dsp, const SaturatorSettings& target) { dsp.current = target; }

}  // namespace orvane::saturator
