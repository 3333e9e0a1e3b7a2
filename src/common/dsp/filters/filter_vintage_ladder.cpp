#include "common/dsp/filters/filter_vintage_ladder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/dsp/filters/filter_tuning.h"

namespace orvane::dsp {

namespace {

// Every signal is scaled by T before a tanh: the ladder's "thermal voltage".
constexpr float kT = 1.0f / 70.0f;

// The cutoff ratio halved (the ladder runs two passes per sample), held to
// [0.000005, 0.245]; NaN passes through.
float half_ratio(float cutoff, float sample_rate) {
  float r = cutoff / sample_rate;
  if (r < 0.00001f) r = 0.00001f;
  if (r > 0.49f) r = 0.49f;
  return 0.5f * r;
}

void update_coefficients(VintageLadderFilter& f) {
  if (!f.coef_key.update(f.sample_rate, f.cutoff, f.resonance)) return;
  const float fr = half_ratio(f.cutoff, f.sample_rate);
  const float f2 = fr * fr;
  const float f3 = f2 * fr;
  // Huovilainen's tuning and resonance corrections for the one-pole stages.
  const float fcr = 1.873f * f3 + 0.4955f * f2 - 0.649f * fr + 0.9988f;
  const float acr = -3.9364f * f2 + 1.8409f * fr + 0.9968f;
  float r = f.resonance;
  if (r < 0.0f) r = 0.0f;
  if (r > 0.9925f) r = 0.9925f;
  f.tune = (1.0f - std::exp(-kFilterTwoPi * fr * fcr)) / kT;
  f.resonance_gain = 4.0f * r * acr;
}

}  // namespace

VintageLadderFilter vintage_ladder_new(float sample_rate) {
  VintageLadderFilter f;
  f.sample_rate = sample_rate;
  return f;
}

void vintage_ladder_reset(VintageLadderFilter& f) {
  f.stage = {};
  f.stage_tanh = {};
  f.last_output = 0.0f;
}

float vintage_ladder_process(VintageLadderFilter& f, float x) {
  const float u = filter_drive_shape(x, f.subtype, f.drive);
  update_coefficients(f);
  const float tune = f.tune;
  const float rq = f.resonance_gain;
  const float s0 = f.stage[0], s1 = f.stage[1], s2 = f.stage[2], s3 = f.stage[3];
  const float h0 = f.stage_tanh[0], h1 = f.stage_tanh[1], h2 = f.stage_tanh[2];

  // First pass, fed back from the previous output.
  const float a0 = s0 + tune * (std::tanh(kT * (u - rq * f.last_output)) - h0);
  const float b1 = std::tanh(kT * a0);
  const float a1 = s1 + tune * (b1 - h1);
  const float b2 = std::tanh(kT * a1);
  const float a2 = s2 + tune * (b2 - h2);
  const float b3 = std::tanh(kT * a2);
  const float a3 = s3 + tune * (b3 - std::tanh(kT * s3));

  // Second pass, same input, fed back from the half-sample average of the
  // last stage.
  const float m = 0.5f * (a3 + s3);
  f.stage[0] = a0 + tune * (std::tanh(kT * (u - rq * m)) - b1);
  f.stage_tanh[0] = std::tanh(kT * f.stage[0]);
  f.stage[1] = a1 + tune * (f.stage_tanh[0] - b2);
  f.stage_tanh[1] = std::tanh(kT * f.stage[1]);
  f.stage[2] = a2 + tune * (f.stage_tanh[1] - b3);
  f.stage_tanh[2] = std::tanh(kT * f.stage[2]);
  f.stage[3] = a3 + tune * (f.stage_tanh[2] - std::tanh(kT * a3));
  f.last_output = 0.5f * (a3 + f.stage[3]);
  return f.last_output;
}

}  // namespace orvane::dsp
