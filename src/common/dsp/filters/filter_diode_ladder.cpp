#include "common/dsp/filters/filter_diode_ladder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/dsp/filters/filter_tuning.h"

namespace orvane::dsp {

DiodeLadderFilter diode_ladder_new(float sample_rate) {
  DiodeLadderFilter f;
  f.sample_rate = sample_rate;
  return f;
}

void diode_ladder_set_params(DiodeLadderFilter& f) {
  if (!f.coef_key.update(f.sample_rate, f.cutoff, f.resonance)) return;
  const float r = filter_cutoff_ratio(f.cutoff, f.sample_rate);
  f.g = 1.0f - std::exp(-kFilterTwoPi * r);
  f.k = 3.8f * f.resonance;
  // The loop (z − (1 − g))⁴ + c·g⁴·z³ has a root at z = −1 for
  // c = ((2 − g)/g)⁴; half of that keeps it well inside.
  const float m = (2.0f - f.g) / f.g;
  const float m2 = m * m;
  f.feedback_limit = 0.5f * (m2 * m2);
}

void diode_ladder_reset(DiodeLadderFilter& f) { f.stage = {}; }

float diode_ladder_process(DiodeLadderFilter& f, float x) {
  const float u = filter_drive_shape(x, f.subtype, f.drive);
  const float fb_gain = 1.0f + 4.0f * f.feedback_drive;
  float k = f.k;
  if (k * fb_gain > f.feedback_limit) k = f.feedback_limit / fb_gain;  // see the header
  const float fb = k * std::tanh(fb_gain * f.stage[3]);
  const float v = std::tanh(u - fb);
  // Each stage moves by g times the difference of its saturated input and its
  // own saturated value; the ladder input is saturated a second time here on
  // purpose. (The tanh of each old stage could be kept from the previous
  // sample, but it lies off the critical path: keeping it saves no time.)
  std::array<float, 4>& s = f.stage;
  s[0] = s[0] + f.g * (std::tanh(v) - std::tanh(s[0]));
  s[1] = s[1] + f.g * (std::tanh(s[0]) - std::tanh(s[1]));
  s[2] = s[2] + f.g * (std::tanh(s[1]) - std::tanh(s[2]));
  s[3] = s[3] + f.g * (std::tanh(s[2]) - std::tanh(s[3]));
  const float divisor = std::max(1.0f + 3.0f * f.drive, 1.0f);
  return f.stage[3] / divisor;
}

}  // namespace orvane::dsp
