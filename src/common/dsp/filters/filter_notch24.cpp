#include "common/dsp/filters/filter_notch24.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "common/dsp/filters/filter_tuning.h"

namespace orvane::dsp {

namespace {

void set_section(Notch24Section& s, float b0, float b1, float a2) {
  s.b0 = b0;
  s.b1 = b1;
  s.b2 = b0;
  s.a1 = b1;
  s.a2 = a2;
}

// Direct form I with the section's own memories; the output it feeds back
// passes the state limit.
float run_section(Notch24Section& s, float x) {
  const float y = s.b0 * x + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
  s.x2 = s.x1;
  s.x1 = x;
  s.y2 = s.y1;
  s.y1 = filter_state_limit(y);
  return y;
}

void clear_section(Notch24Section& s) {
  s.x1 = 0.0f;
  s.x2 = 0.0f;
  s.y1 = 0.0f;
  s.y2 = 0.0f;
}

}  // namespace

Notch24Filter notch24_new(float sample_rate) {
  Notch24Filter f;
  f.sample_rate = sample_rate;
  return f;
}

void notch24_set_params(Notch24Filter& f) {
  if (!f.coef_key.update(f.sample_rate, f.cutoff, f.resonance)) return;
  // The notch stays below Nyquist: above it the frequency would fold back.
  const float w0 = kFilterTwoPi * filter_cutoff_ratio(f.cutoff, f.sample_rate);
  const float q = f.resonance > 0.01f ? f.resonance : 0.01f;
  const float alpha = std::sin(w0) / (2.0f * q);
  const float b0 = 1.0f / (1.0f + alpha);
  const float b1 = -2.0f * std::cos(w0) / (1.0f + alpha);
  // a2 = (1 − alpha)/(1 + alpha) = 2·b0 − 1. Taken in the second form, the
  // rounded coefficients satisfy b0 + b1 + b2 = 1 + a1 + a2 (and the same at
  // z = −1) exactly, so DC and Nyquist keep unit gain even for a low notch,
  // where both sums are tiny (1.7e-6 for 20 Hz at 96 kHz) and rounding each
  // coefficient on its own would put the DC gain anywhere within ±25 %.
  const float a2 = 2.0f * b0 - 1.0f;
  set_section(f.first, b0, b1, a2);
  set_section(f.second, b0, b1, a2);
}

void notch24_reset(Notch24Filter& f) {
  clear_section(f.first);
  clear_section(f.second);
}

float notch24_process(Notch24Filter& f, float x) {
  const float u = filter_drive_shape(x, f.subtype, f.drive);
  return run_section(f.second, run_section(f.first, u));
}

}  // namespace orvane::dsp
