#include "common/dsp/filters/filter_svf_family.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/dsp/filters/filter_tuning.h"

namespace orvane::dsp {

namespace {

bool same_bits(float a, float b) { return FilterCoefficientKey::same_bits(a, b); }

// A = 10^(gain_db/40), recomputed only when gain_db changes (owners write it
// directly, so the kernel compares instead of paying a pow per sample).
float gain_factor(TrapezoidalSvfFilter& f) {
  if (!same_bits(f.gain_db, f.gain_cache_db)) {
    f.gain_cache_db = f.gain_db;
    f.gain_cache_linear = std::pow(10.0f, f.gain_db / 40.0f);
  }
  return f.gain_cache_linear;
}

}  // namespace

TrapezoidalSvfFilter trapezoidal_svf_new(FilterTypeCode type, float sample_rate) {
  TrapezoidalSvfFilter f;
  f.sample_rate = sample_rate;
  f.filter_type = type;
  return f;
}

void trapezoidal_svf_set_params(TrapezoidalSvfFilter& f) {
  if (!f.coef_key.update(f.sample_rate, f.cutoff, f.resonance)) return;
  const float r = filter_cutoff_ratio(f.cutoff, f.sample_rate);
  f.g = std::tan(kFilterPi * r);
  f.k = 1.0f / filter_q_floor(f.resonance);
  f.a1 = 1.0f / (1.0f + f.g * (f.g + f.k));
  f.a2 = f.g * f.a1;
  f.a3 = f.g * f.a2;
}

void trapezoidal_svf_reset(TrapezoidalSvfFilter& f) {
  f.ic1eq = 0.0f;
  f.ic2eq = 0.0f;
}

float svf_process(TrapezoidalSvfFilter& f, float x) {
  const float u = filter_drive_shape(x, f.subtype, f.drive);
  const float d = u - f.ic2eq;
  const float bp = f.a1 * f.ic1eq + f.a2 * d;
  const float lp = f.ic2eq + f.a2 * f.ic1eq + f.a3 * d;
  f.ic1eq = 2.0f * bp - f.ic1eq;
  f.ic2eq = 2.0f * lp - f.ic2eq;

  float y;
  switch (f.filter_type) {
    case FilterTypeCode::SvfHp: y = u - f.k * bp - lp; break;
    case FilterTypeCode::SvfBp: y = bp; break;
    case FilterTypeCode::SvfNotch: y = u - f.k * bp; break;
    case FilterTypeCode::SvfPeak: y = u - f.k * bp - 2.0f * lp; break;
    case FilterTypeCode::SvfAllpass: y = u - 2.0f * f.k * bp; break;
    case FilterTypeCode::SvfBell: {
      const float a = gain_factor(f);
      y = u + (a - 1.0f) * f.k * bp;
      break;
    }
    case FilterTypeCode::SvfLowShelf: {
      const float a = gain_factor(f);
      y = u + (a - 1.0f) * lp;
      break;
    }
    case FilterTypeCode::SvfHighShelf: {
      const float a = gain_factor(f);
      y = a * u - (a - 1.0f) * lp;
      break;
    }
    default:  // SVF LP, and any value outside the family
      y = lp;
      break;
  }
  const float divisor = std::max(1.0f + 4.0f * f.drive, 1.0f);
  return y / divisor;
}

}  // namespace orvane::dsp
