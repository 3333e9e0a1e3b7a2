#include "common/dsp/filters/filter_allpass.h"

#include <algorithm>
#include <cmath>

namespace orvane::dsp {

AllpassFilter allpass_new(float sample_rate) {
  AllpassFilter f;
  f.sample_rate = sample_rate;
  return f;
}

void allpass_set_params(AllpassFilter& f, uint64_t samples, float cutoff, float resonance) {
  if (cutoff != f.target_cutoff || resonance != f.target_resonance || f.sample_rate != f.target_rate) {
    f.target_rate = f.sample_rate;
    f.target_cutoff = cutoff;
    f.target_resonance = resonance;
    const float r = filter_cutoff_ratio(cutoff, f.sample_rate);
    const float w0 = (r + r) * kFilterPi;
    const float q = filter_q_floor(resonance);
    const float alpha = std::sin(w0) / (q + q);
    const float a1 = (std::cos(w0) * -2.0f) / (alpha + 1.0f);
    const float a2 = (1.0f - alpha) / (alpha + 1.0f);
    if (std::isfinite(a1) && std::isfinite(a2)) {
      f.a1_target = a1;
      f.a2_target = a2;
    }
  }
  const float n = filter_ramp_length(samples);
  f.a1_step = (f.a1_target - f.a1) / n;
  f.a2_step = (f.a2_target - f.a2) / n;
  f.ramp_left = std::max<uint64_t>(samples, 1);
}

void allpass_reset(AllpassFilter& f) { f.x1 = f.x2 = f.y1 = f.y2 = 0.0f; }

float allpass_process(AllpassFilter& f, float x) {
  if (f.ramp_left != 0) {
    f.a1 += f.a1_step;
    f.a2 += f.a2_step;
    --f.ramp_left;
  }
  const float a1 = f.a1;
  const float a2 = f.a2;
  const float s = filter_drive_shape(x, f.subtype, f.drive);
  const float y = (((a1 * f.x1 + a2 * s) + f.x2) - a1 * f.y1) - a2 * f.y2;
  f.x2 = f.x1;
  f.x1 = s;
  f.y2 = f.y1;
  f.y1 = filter_state_limit(y);
  return y / filter_drive_divisor(f.drive);
}

void allpass_process_run(AllpassFilter& f, std::span<float> x) {
  if (f.subtype != FilterSubtype::Clean || f.drive != 0.0f) {
    for (float& v : x) v = allpass_process(f, v);
    return;
  }
  float a1 = f.a1, a2 = f.a2, x1 = f.x1, x2 = f.x2, y1 = f.y1, y2 = f.y2;
  for (float& v : x) {
    if (f.ramp_left != 0) {
      a1 += f.a1_step;
      a2 += f.a2_step;
      --f.ramp_left;
    }
    const float s = v;
    const float y = (((a1 * x1 + a2 * s) + x2) - a1 * y1) - a2 * y2;
    x2 = x1;
    x1 = s;
    y2 = y1;
    y1 = filter_state_limit(y);
    v = y;
  }
  f.a1 = a1;
  f.a2 = a2;
  f.x1 = x1;
  f.x2 = x2;
  f.y1 = y1;
  f.y2 = y2;
}

}  // namespace orvane::dsp
