#include "common/dsp/osc/osc_fm3.h"

#include <cmath>

#include "common/base/numeric.h"
#include "common/dsp/osc/osc_renew.h"
#include "common/dsp/osc/phase.h"
#include "common/dsp/random.h"

namespace orvane::dsp {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kSqrtHalf = 0.70710677f;
constexpr float kAbsFreqThreshold = 0.1f;

// [0, 1]; NaN gives 0.
float clamp_unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// max(v, floor); NaN gives floor.
float at_least(float v, float floor) { return v > floor ? v : floor; }

void refresh_cache(Fm3Oscillator& osc, uint64_t n, float detune, float spread) {
  if (osc.cache_voices == n && osc.cache_detune == detune && osc.cache_spread == spread) return;
  const float last = static_cast<float>(n - 1);
  for (uint64_t i = 0; i < n; ++i) {
    const float u = static_cast<float>(i) / last - 0.5f;
    osc.cache_ratio[i] = std::exp2(((u + u) * detune) / 12.0f);
    const float theta = (u * spread) * kHalfPi + kQuarterPi;
    osc.cache_gain_left[i] = 2.0f * (kSqrtHalf * std::cos(theta));
    osc.cache_gain_right[i] = 2.0f * (kSqrtHalf * std::sin(theta));
  }
  osc.cache_voices = n;
  osc.cache_detune = detune;
  osc.cache_spread = spread;
}

}  // namespace

Fm3Oscillator fm3_oscillator_new(float sample_rate) {
  Fm3Oscillator osc;
  osc.op_phases.reserve(kFm3MaxVoices);
  osc.last_out.reserve(kFm3MaxVoices);
  osc.prev_out.reserve(kFm3MaxVoices);
  fm3_oscillator_renew(osc, sample_rate);
  return osc;
}

void fm3_oscillator_renew(Fm3Oscillator& osc, float sample_rate) {
  renew_keeping_storage(osc, &Fm3Oscillator::op_phases, &Fm3Oscillator::last_out, &Fm3Oscillator::prev_out);
  osc.op_phases.push_back({0.0f, 0.0f, 0.0f});
  osc.last_out.push_back(0.0f);
  osc.prev_out.push_back(0.0f);
  osc.sample_rate = sample_rate;
}

void fm3_oscillator_set_unison(Fm3Oscillator& osc, uint64_t count, float detune) {
  const uint64_t n = count == 0 ? 1 : (count < kFm3MaxVoices ? count : kFm3MaxVoices);
  osc.voices = n;
  osc.unison_detune = clamp_unit(detune);
  if (osc.op_phases.size() > n) {
    osc.op_phases.resize(n);
  } else {
    while (osc.op_phases.size() < n) {
      const float carrier = random_unit();
      const float m2 = random_unit();
      const float m3 = random_unit();
      osc.op_phases.push_back({carrier, m2, m3});
    }
  }
  osc.last_out.resize(n, 0.0f);
  osc.prev_out.resize(n, 0.0f);
}

void fm3_oscillator_reset(Fm3Oscillator& osc) {
  for (auto& phases : osc.op_phases) {
    for (float& p : phases) p = random_unit();
  }
  for (float& v : osc.last_out) v = 0.0f;
  for (float& v : osc.prev_out) v = 0.0f;
}

void fm3_oscillator_restart_phase(Fm3Oscillator& osc) {
  for (auto& phases : osc.op_phases) phases = {0.0f, 0.0f, 0.0f};
  for (float& v : osc.last_out) v = 0.0f;
  for (float& v : osc.prev_out) v = 0.0f;
}

void fm3_oscillator_set_shape(Fm3Oscillator& osc, float x) {
  const auto a = saturating_cast<uint8_t>(3.0f * x);
  osc.algorithm = a < 3 ? a : 3;
}

void fm3_oscillator_set_skew(Fm3Oscillator& osc, float x) { osc.m2_ratio = at_least(2.0f * (x + 1.0f) + 0.25f, 0.01f); }

void fm3_oscillator_set_formant(Fm3Oscillator& osc, float x) { osc.m3_ratio = at_least(4.0f * x + 0.25f, 0.01f); }

std::pair<float, float> fm3_oscillator_process(Fm3Oscillator& osc) {
  // The per-voice lists hold the voice count (at most 16).
  const uint64_t n = osc.op_phases.size();
  const float inc = osc.frequency / osc.sample_rate;
  if (n >= 2) refresh_cache(osc, n, clamp_unit(osc.unison_detune), clamp_unit(osc.unison_spread));
  const bool m3_absolute = osc.m3_abs_freq > kAbsFreqThreshold;
  const float abs_inc3 = osc.m3_abs_freq / osc.sample_rate;
  const float m2_ratio = osc.m2_ratio;
  const float m3_ratio = osc.m3_ratio;
  const float i2 = osc.m2_index;
  const float i3 = osc.m3_index;
  const float fb_amount = osc.feedback;
  const bool average = osc.fb_mode;
  const uint8_t algorithm = osc.algorithm;

  float left = 0.0f;
  float right = 0.0f;
  for (uint64_t i = 0; i < n; ++i) {
    const float inc1 = n == 1 ? inc : inc * osc.cache_ratio[i];
    const float inc2 = inc1 * m2_ratio;
    const float inc3 = m3_absolute ? abs_inc3 : inc1 * m3_ratio;
    const float last = osc.last_out[i];
    const float f = average ? (last + osc.prev_out[i]) * 0.5f : last;
    const float fb = f * fb_amount;
    const float phi = (fb + fb) * kPi;

    auto& ph = osc.op_phases[i];
    const float p1 = ph[0];
    const float p2 = ph[1];
    const float p3 = ph[2];
    const float s2 = std::sin((p2 + p2) * kPi);
    const float s3 = std::sin((p3 + p3) * kPi);
    const float a1 = (p1 + p1) * kPi;

    float y;
    if (algorithm <= 1) {
      const float mod = i2 * s2 + i3 * s3;
      y = std::sin((a1 + (mod + mod) * kPi) + phi);
    } else if (algorithm == 2) {
      const float inner_mod = i3 * s3;
      const float m2 = std::sin((p2 + p2) * kPi + (inner_mod + inner_mod) * kPi);
      const float mod = i2 * m2;
      y = std::sin((a1 + (mod + mod) * kPi) + phi);
    } else {
      y = std::sin(a1) + i2 * s2 + i3 * s3;
    }

    osc.prev_out[i] = last;
    osc.last_out[i] = y;
    ph[0] = wrap_phase(p1 + inc1);
    ph[1] = wrap_phase(p2 + inc2);
    ph[2] = wrap_phase(p3 + inc3);

    if (n == 1) {
      left = left + y;
      right = right + y;
    } else {
      left = left + osc.cache_gain_left[i] * y;
      right = right + osc.cache_gain_right[i] * y;
    }
  }
  const float g = 1.0f / std::sqrt(static_cast<float>(n));
  return {left * g, right * g};
}

}  // namespace orvane::dsp
