#include "common/dsp/filters/filter_biquad.h"

#include <algorithm>
#include <cmath>

namespace orvane::dsp {
namespace {

struct Coefficients {
  float b0, b1, b2, a0, a1, a2;
};

// The Audio EQ Cookbook section of the type, unnormalised.
Coefficients cookbook(FilterTypeCode type, float cs, float alpha, float a) {
  switch (type) {
    case FilterTypeCode::Lp12: {
      const float b = 0.5f * (1.0f - cs);
      return {b, 1.0f - cs, b, 1.0f + alpha, -2.0f * cs, 1.0f - alpha};
    }
    case FilterTypeCode::Hp12: {
      const float b = 0.5f * (1.0f + cs);
      return {b, -(1.0f + cs), b, 1.0f + alpha, -2.0f * cs, 1.0f - alpha};
    }
    case FilterTypeCode::Bp12: return {alpha, 0.0f, -alpha, 1.0f + alpha, -2.0f * cs, 1.0f - alpha};
    case FilterTypeCode::LowShelf: {
      const float s = 2.0f * std::sqrt(a) * alpha;
      const float ap = a + 1.0f;
      const float am = a - 1.0f;
      return {a * ((ap - am * cs) + s), 2.0f * a * (am - ap * cs), a * ((ap - am * cs) - s),
              (ap + am * cs) + s,       -2.0f * (am + ap * cs),    (ap + am * cs) - s};
    }
    case FilterTypeCode::HighShelf: {
      const float s = 2.0f * std::sqrt(a) * alpha;
      const float ap = a + 1.0f;
      const float am = a - 1.0f;
      return {a * ((ap + am * cs) + s), -2.0f * a * (am + ap * cs), a * ((ap + am * cs) - s),
              (ap - am * cs) + s,       2.0f * (am - ap * cs),      (ap - am * cs) - s};
    }
    case FilterTypeCode::Bell:
      return {1.0f + alpha * a, -2.0f * cs, 1.0f - alpha * a, 1.0f + alpha / a, -2.0f * cs, 1.0f - alpha / a};
    case FilterTypeCode::Notch12: return {1.0f, -2.0f * cs, 1.0f, 1.0f + alpha, -2.0f * cs, 1.0f - alpha};
    default: return {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  }
}

void update_targets(BiquadFilter& f) {
  if (f.cutoff == f.target_cutoff && f.resonance == f.target_resonance && f.gain_db == f.target_gain_db &&
      f.filter_type == f.target_type && f.sample_rate == f.target_rate) {
    return;
  }
  f.target_rate = f.sample_rate;
  f.target_cutoff = f.cutoff;
  f.target_resonance = f.resonance;
  f.target_gain_db = f.gain_db;
  f.target_type = f.filter_type;

  const float w0 = filter_cutoff_ratio(f.cutoff, f.sample_rate) * kFilterTwoPi;
  const float cs = std::cos(w0);
  const float sn = std::sin(w0);
  const float a = std::pow(10.0f, f.gain_db / 40.0f);
  const float q = filter_q_floor(f.resonance);
  const float alpha = sn / (q + q);
  const Coefficients c = cookbook(f.filter_type, cs, alpha, a);
  const float t[5] = {c.b0 / c.a0, c.b1 / c.a0, c.b2 / c.a0, c.a1 / c.a0, c.a2 / c.a0};
  for (float v : t) {
    if (!std::isfinite(v)) return;
  }
  f.b0_target = t[0];
  f.b1_target = t[1];
  f.b2_target = t[2];
  f.a1_target = t[3];
  f.a2_target = t[4];
}

}  // namespace

BiquadFilter biquad_new(FilterTypeCode type, float sample_rate) {
  BiquadFilter f;
  f.sample_rate = sample_rate;
  f.filter_type = type;
  return f;
}

void biquad_set_params(BiquadFilter& f, uint64_t samples, float cutoff, float q) {
  f.cutoff = cutoff;
  f.resonance = q;
  update_targets(f);
  const float n = filter_ramp_length(samples);
  f.b0_step = (f.b0_target - f.b0) / n;
  f.b1_step = (f.b1_target - f.b1) / n;
  f.b2_step = (f.b2_target - f.b2) / n;
  f.a1_step = (f.a1_target - f.a1) / n;
  f.a2_step = (f.a2_target - f.a2) / n;
  f.ramp_left = std::max<uint64_t>(samples, 1);
}

void biquad_reset(BiquadFilter& f) { f.x1 = f.x2 = f.y1 = f.y2 = 0.0f; }

float biquad_process(BiquadFilter& f, float x) {
  if (f.ramp_left != 0) {
    f.b0 += f.b0_step;
    f.b1 += f.b1_step;
    f.b2 += f.b2_step;
    f.a1 += f.a1_step;
    f.a2 += f.a2_step;
    --f.ramp_left;
  }
  const float b0 = f.b0;
  const float b1 = f.b1;
  const float b2 = f.b2;
  const float a1 = f.a1;
  const float a2 = f.a2;
  const float divisor = filter_drive_divisor(f.drive);
  const float u = filter_drive_shape(x, f.subtype, f.drive);
  const float y = ((b0 * u + b1 * f.x1) + b2 * f.x2) - a1 * f.y1 - a2 * f.y2;
  f.x2 = f.x1;
  f.x1 = u;
  f.y2 = f.y1;
  f.y1 = filter_state_limit(y);
  return y / divisor;
}

}  // namespace orvane::dsp
