#include "common/dsp/osc/osc_fm2.h"

#include <cmath>

#include "common/dsp/osc/osc_renew.h"
#include "common/dsp/osc/phase.h"
#include "common/dsp/random.h"

namespace orvane::dsp {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kSqrtHalf = 0.70710677f;

// [0, 1]; NaN gives 0.
float clamp_unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Per-voice detune ratio and pan gains for n ≥ 2 voices, recomputed only
// when count, detune or spread changed since the last render.
void refresh_cache(Fm2Oscillator& osc, uint64_t n, float detune, float spread) {
  if (osc.cache_voices == n && osc.cache_detune == detune && osc.cache_spread == spread) return;
  const float last = static_cast<float>(n - 1);
  for (uint64_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / last + (-0.5f);
    osc.cache_ratio[i] = std::exp2(((t + t) * detune) / 12.0f);
    const float angle = (t * spread) * kHalfPi + kQuarterPi;
    osc.cache_gain_left[i] = std::cos(angle) * kSqrtHalf;
    osc.cache_gain_right[i] = std::sin(angle) * kSqrtHalf;
  }
  osc.cache_voices = n;
  osc.cache_detune = detune;
  osc.cache_spread = spread;
}

}  // namespace

Fm2Oscillator fm2_oscillator_new(float sample_rate) {
  Fm2Oscillator osc;
  osc.voices.reserve(kFm2MaxVoices);
  osc.feedback_memory.reserve(kFm2MaxVoices);
  osc.feedback_memory_prev.reserve(kFm2MaxVoices);
  fm2_oscillator_renew(osc, sample_rate);
  return osc;
}

void fm2_oscillator_renew(Fm2Oscillator& osc, float sample_rate) {
  renew_keeping_storage(osc, &Fm2Oscillator::voices, &Fm2Oscillator::feedback_memory,
                        &Fm2Oscillator::feedback_memory_prev);
  osc.voices.push_back(Fm2Voice{});
  osc.feedback_memory.push_back(0.0f);
  osc.feedback_memory_prev.push_back(0.0f);
  osc.sample_rate = sample_rate;
}

void fm2_oscillator_set_unison(Fm2Oscillator& osc, uint64_t count, float detune) {
  const uint64_t n = count == 0 ? 1 : (count < kFm2MaxVoices ? count : kFm2MaxVoices);
  osc.unison_voices = n;
  osc.unison_detune = clamp_unit(detune);
  if (osc.voices.size() > n) {
    osc.voices.resize(n);
  } else {
    while (osc.voices.size() < n) {
      Fm2Voice v;
      v.carrier_phase = random_unit();
      v.modulator_phase = random_unit();
      osc.voices.push_back(v);
    }
  }
  osc.feedback_memory.resize(n, 0.0f);
  osc.feedback_memory_prev.resize(n, 0.0f);
}

void fm2_oscillator_reset(Fm2Oscillator& osc) {
  for (Fm2Voice& v : osc.voices) {
    v.carrier_phase = random_unit();
    v.modulator_phase = random_unit();
  }
  for (float& m : osc.feedback_memory) m = 0.0f;
  for (float& m : osc.feedback_memory_prev) m = 0.0f;
}

void fm2_oscillator_restart_phase(Fm2Oscillator& osc) {
  for (Fm2Voice& v : osc.voices) v = Fm2Voice{};
  for (float& m : osc.feedback_memory) m = 0.0f;
  for (float& m : osc.feedback_memory_prev) m = 0.0f;
}

std::pair<float, float> fm2_oscillator_process(Fm2Oscillator& osc) {
  // The voice arrays hold the voice count (at most 16); looping over them
  // keeps every index in range even if the count field was written directly.
  const uint64_t n = osc.voices.size();
  const float inc = osc.frequency / osc.sample_rate;
  const float mod_inc = osc.ratio * inc + osc.modulator_offset / osc.sample_rate;
  const float shift = (osc.modulator_phase_offset + osc.modulator_phase_offset) * kPi;
  const float fb_amount = osc.feedback;
  const float depth = osc.fm_depth;
  const bool average = osc.feedback_average;
  if (n >= 2) refresh_cache(osc, n, clamp_unit(osc.unison_detune), clamp_unit(osc.unison_spread));

  float left = 0.0f;
  float right = 0.0f;
  for (uint64_t i = 0; i < n; ++i) {
    Fm2Voice& v = osc.voices[i];
    const float cp = v.carrier_phase;
    const float mp = v.modulator_phase;
    const float r = n == 1 ? 1.0f : osc.cache_ratio[i];
    const float last = osc.feedback_memory[i];
    const float fb = average ? (last + osc.feedback_memory_prev[i]) * 0.5f : last;
    const float fb_scaled = fb * fb_amount;
    const float m = std::sin(((mp + mp) * kPi + shift) + (fb_scaled + fb_scaled) * kPi);
    const float c_inc = (m * depth + 1.0f) * (inc * r);
    const float s = std::sin((cp + cp) * kPi);
    // wrap_phase keeps a modulator running backwards (negative offset) in
    // [0, 1), where a float phase keeps its full precision.
    v.carrier_phase = wrap_phase(c_inc + cp);
    v.modulator_phase = wrap_phase(r * mod_inc + mp);
    osc.feedback_memory_prev[i] = last;
    osc.feedback_memory[i] = s;
    if (n == 1) {
      left = left + s;
      right = right + s;
    } else {
      const float gl = osc.cache_gain_left[i];
      const float gr = osc.cache_gain_right[i];
      left = left + ((s * gl) + (s * gl));
      right = right + ((s * gr) + (s * gr));
    }
  }
  const float norm = 1.0f / std::sqrt(static_cast<float>(n));
  return {left * norm, norm * right};
}

}  // namespace orvane::dsp
