#include "common/dsp/filters/filter_three_pole.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/dsp/filters/filter_tuning.h"

namespace orvane::dsp {

namespace {

// x·(27 + x²)/(27 + 9·x²) within ±3, ±1 outside: the Padé form of tanh,
// monotonic with slope at most 1 and joining ±1 with zero slope at ±3. NaN
// passes through.
float soft_limit(float x) {
  if (x > 3.0f) return 1.0f;
  if (x < -3.0f) return -1.0f;
  const float x2 = x * x;
  return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

}  // namespace

TriPoleFilter tripole_new(float sample_rate) {
  TriPoleFilter f;
  f.sample_rate = sample_rate;
  return f;
}

void tripole_set_params(TriPoleFilter& f) {
  if (!f.coef_key.update(f.sample_rate, f.cutoff, f.resonance)) return;
  const float r = filter_cutoff_ratio(f.cutoff, f.sample_rate);
  const float t = std::tan(kFilterPi * r);
  f.g = t / (1.0f + t);
  f.k = 4.0f * f.resonance;
  // With loop gain c the loop's characteristic polynomial is
  // z³ + (g³·c − 3·(1 − g))·z² + 3·(1 − g)²·z − (1 − g)³, which has a root at
  // z = −1 when c = ((2 − g)/g)³; half of that keeps it well inside.
  const float m = (2.0f - f.g) / f.g;
  f.feedback_limit = 0.5f * (m * m * m);
}

void tripole_reset(TriPoleFilter& f) { f.stage = {}; }

float tripole_process(TriPoleFilter& f, float x) {
  const float u = filter_drive_shape(x, f.subtype, f.drive);
  // Loop gain: k held to [0, limit]; a NaN k stays NaN (no guard).
  float kf = f.k < 0.0f ? 0.0f : f.k;
  if (kf > f.feedback_limit) kf = f.feedback_limit;
  // Compensated negative feedback: −k·output for the resonance, +k·input for
  // the passband, limited together.
  const float fb = soft_limit(kf * (u - f.stage[2]));
  f.stage[0] = f.stage[0] + f.g * (u + fb - f.stage[0]);
  f.stage[1] = f.stage[1] + f.g * (f.stage[0] - f.stage[1]);
  f.stage[2] = f.stage[2] + f.g * (f.stage[1] - f.stage[2]);
  const float divisor = std::max(1.0f + 4.0f * f.drive, 1.0f);
  return f.stage[2] / divisor;
}

}  // namespace orvane::dsp
