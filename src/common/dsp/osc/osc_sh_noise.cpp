#include "common/dsp/osc/osc_sh_noise.h"

#include <algorithm>
#include <cmath>

#include "common/dsp/osc/osc_renew.h"
#include "common/dsp/osc/phase.h"
#include "common/dsp/random.h"

namespace orvane::dsp {
namespace {

constexpr float kCutQ = 0.7f;

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

}  // namespace

ShNoiseOscillator sh_noise_new(float sample_rate) {
  ShNoiseOscillator osc;
  osc.phases.reserve(kOscMaxUnison);
  osc.held.reserve(kOscMaxUnison);
  osc.reset_phases.reserve(kOscMaxUnison);
  sh_noise_renew(osc, sample_rate);
  return osc;
}

void sh_noise_renew(ShNoiseOscillator& osc, float sample_rate) {
  renew_keeping_storage(osc, &ShNoiseOscillator::phases, &ShNoiseOscillator::held, &ShNoiseOscillator::reset_phases);
  osc.highpass_left = filter_new(FilterType::Hp12, sample_rate);
  filter_set_params(osc.highpass_left, 1, 20.0f, kCutQ);
  osc.lowpass_left = filter_new(FilterType::Lp12, sample_rate);
  filter_set_params(osc.lowpass_left, 1, 20000.0f, kCutQ);
  osc.highpass_right = osc.highpass_left;
  osc.lowpass_right = osc.lowpass_left;
  osc.phases.assign(1, 0.0f);
  osc.held.assign(1, 0.0f);
  osc.reset_phases.assign(1, 0.0f);
  osc.sample_rate = sample_rate;
  osc.layout.update(osc.unison_voices, osc.unison_detune, osc.unison_spread);
}

StereoSample sh_noise_process(ShNoiseOscillator& osc) {
  osc.layout.update(osc.unison_voices, osc.unison_detune, osc.unison_spread);
  const bool sync_on = osc.sync > 0.0f;
  if (sync_on && osc.sync_key != osc.sync) {
    osc.sync_key = osc.sync;
    osc.sync_ratio = std::exp2(osc.sync / 12.0f);
  }

  const uint64_t n = osc.unison_voices;
  const auto& lay = osc.layout;
  const float base = osc.frequency / osc.sample_rate;
  const float thr = 0.5f * osc.width + 0.5f;
  const float c = osc.correlation;
  const float keep_new = 1.0f - std::fabs(c);
  float left = 0.0f;
  float right = 0.0f;
  for (uint64_t i = 0; i < n; ++i) {
    const float inc = n == 1 ? base : base * lay.ratio[i];
    if (sync_on) {
      const float r = osc.reset_phases[i] + inc * osc.sync_ratio;
      if (r < 1.0f) {
        osc.reset_phases[i] = r;
      } else {  // also a non-finite r, which wrap_phase turns into 0
        osc.reset_phases[i] = wrap_phase(r);
        osc.phases[i] = 0.0f;
      }
    }
    float p = osc.phases[i] + inc;
    if (p >= thr) {
      p -= thr;
      osc.held[i] = c * osc.held[i] + keep_new * random_bipolar();
      // With an increment of a threshold or more every frame crosses, and
      // the phase would grow by inc - thr per frame without bound. Any value
      // below the threshold gives the same crossings, so keep it there.
      if (p >= thr) p = std::fmod(p, thr);
    } else if (!(p >= 0.0f)) {
      p = 0.0f;  // a NaN or negative phase (fields written directly) restarts
    }
    osc.phases[i] = p;
    left += lay.gain_left[i] * osc.held[i];
    right += lay.gain_right[i] * osc.held[i];
  }
  left = left * lay.scale;
  right = right * lay.scale;

  filter_set_params(osc.highpass_left, 1, osc.lowcut, kCutQ);
  filter_set_params(osc.highpass_right, 1, osc.lowcut, kCutQ);
  left = filter_process(osc.highpass_left, left);
  right = filter_process(osc.highpass_right, right);
  filter_set_params(osc.lowpass_left, 1, osc.highcut, kCutQ);
  filter_set_params(osc.lowpass_right, 1, osc.highcut, kCutQ);
  left = filter_process(osc.lowpass_left, left);
  right = filter_process(osc.lowpass_right, right);
  return {left, right};
}

void sh_noise_reset(ShNoiseOscillator& osc) {
  for (uint64_t i = 0; i < osc.unison_voices; ++i) {
    osc.phases[i] = random_unit();
    osc.held[i] = random_bipolar();
    osc.reset_phases[i] = 0.0f;
  }
}

void sh_noise_reset_phase(ShNoiseOscillator& osc) {
  std::fill(osc.phases.begin(), osc.phases.end(), 0.0f);
  std::fill(osc.held.begin(), osc.held.end(), 0.0f);
  std::fill(osc.reset_phases.begin(), osc.reset_phases.end(), 0.0f);
}

void sh_noise_set_unison(ShNoiseOscillator& osc, uint64_t voices, float detune) {
  const uint64_t n = voices == 0 ? 1 : std::min(voices, kOscMaxUnison);
  osc.unison_voices = n;
  osc.unison_detune = clamp01(detune);
  const size_t old = osc.phases.size();
  osc.phases.resize(n);
  for (size_t i = old; i < n; ++i) osc.phases[i] = random_unit();
  osc.held.resize(n);
  for (size_t i = old; i < n; ++i) osc.held[i] = random_bipolar();
  osc.reset_phases.resize(n);
  for (size_t i = old; i < n; ++i) osc.reset_phases[i] = 0.0f;
}

void sh_noise_set_base_frequency(ShNoiseOscillator& osc, float hz) { osc.frequency = hz > 0.1f ? hz : 0.1f; }

void sh_noise_set_unison_spread(ShNoiseOscillator& osc, float spread) { osc.unison_spread = clamp01(spread); }

}  // namespace orvane::dsp
