#include "common/dsp/filters/filter_comb.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"

namespace orvane::dsp {

size_t comb_line_length(float sample_rate) {
  const float product = 0.05f * sample_rate;
  return static_cast<size_t>(saturating_cast<uint32_t>(std::floor(product))) + 1;
}

CombFilter comb_new(FilterTypeCode type, float sample_rate) {
  CombFilter f;
  f.buffer.assign(comb_line_length(sample_rate), 0.0f);
  f.sample_rate = sample_rate;
  f.filter_type = type;
  return f;
}

void comb_set_params(CombFilter& f, uint64_t samples, float cutoff, float resonance) {
  const float nyquist_cutoff = 0.4999f * f.sample_rate;
  float c = cutoff;
  if (!(c > 0.0f) || !std::isfinite(c) || c > nyquist_cutoff) c = nyquist_cutoff;
  float d = f.sample_rate / c;
  if (!(d >= 1.0f)) d = 1.0f;  // only unusable sample rates get here
  const auto line = static_cast<float>(f.buffer.size());
  float delay_target = d;
  float fraction_target = d - std::trunc(d);
  if (d >= line) {
    delay_target = line - 1.0f;
    fraction_target = 1.0f;
  }
  const float n = filter_ramp_length(samples);
  f.delay_step = (delay_target - f.delay) / n;
  f.fraction_step = (fraction_target - f.delay_fraction) / n;
  const float g = std::min(std::max(0.95f * resonance, 0.0f), 0.999f);
  if (g == g) f.feedback_target = g;
  f.feedback_step = (f.feedback_target - f.feedback) / n;
  f.ramp_left = std::max<uint64_t>(samples, 1);
}

void comb_reset(CombFilter& f) {
  std::fill(f.buffer.begin(), f.buffer.end(), 0.0f);
  f.write_index = 0;
  f.last_output = 0.0f;
}

float comb_process(CombFilter& f, float x) {
  // The ramp ends where it was aimed: an owner that sets the comb once and
  // then only processes keeps its pitch.
  if (f.ramp_left != 0) {
    f.delay += f.delay_step;
    f.delay_fraction += f.fraction_step;
    f.feedback += f.feedback_step;
    --f.ramp_left;
  }

  const size_t len = f.buffer.size();
  const size_t whole = std::min<size_t>(saturating_cast<uint64_t>(f.delay), len - 1);
  // write_index + len − whole lies in [1, 2·len − 1]: one conditional
  // subtraction wraps it.
  size_t r1 = f.write_index + len - whole;
  if (r1 >= len) r1 -= len;
  const size_t r2 = r1 == 0 ? len - 1 : r1 - 1;
  const float newer = f.buffer[r1];
  const float older = f.buffer[r2];

  const float drive = f.drive;
  const float shaped = filter_drive_shape(x, f.subtype, drive);
  const float frac = std::clamp(f.delay_fraction, 0.0f, 1.0f);
  const float delayed = (1.0f - frac) * newer + frac * older;
  float fb = std::clamp(f.feedback, 0.0f, 0.999f) * delayed;
  if (f.filter_type == FilterTypeCode::CombMinus) fb = -fb;
  const float y = shaped + fb;

  f.buffer[f.write_index] = y;
  f.last_output = y;
  if (++f.write_index == len) f.write_index = 0;
  return (f.output_gain.get(f.gain_db) * y) / filter_drive_divisor(drive);
}

}  // namespace orvane::dsp
