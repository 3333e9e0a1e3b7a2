// Construction of a voice, its note-off, and the finished test the render and
// the engine use to free a voice.
#include <cmath>
#include <numbers>

#include "common/dsp/random.h"
#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

namespace {

FlavorStage new_flavor_stage(float sample_rate) {
  FlavorStage stage;
  stage.left = dsp::filter_new(dsp::FilterType::Lp24, sample_rate);
  stage.right = dsp::filter_new(dsp::FilterType::Lp24, sample_rate);
  stage.cutoff = 8000.0f;
  stage.resonance = 0.5f;
  stage.mode = 0;
  return stage;
}

}  // namespace

std::array<float, kHalfbandTaps> halfband_design(float gain) {
  constexpr float kPi = std::numbers::pi_v<float>;
  constexpr int kCentre = static_cast<int>(kHalfbandTaps / 2);  // 31
  std::array<float, kHalfbandTaps> c{};
  float sum = 0.0f;
  for (int i = 0; i < static_cast<int>(kHalfbandTaps); ++i) {
    const int u = i - kCentre;
    float h = 0.0f;
    if (i == kCentre) {
      h = 0.5f;
    } else if (i % 2 == 0) {
      const float uf = static_cast<float>(u);
      h = std::sin(uf * kPi / 2.0f) / (uf * kPi);
    }
    // Hann over the 63 points, zero at both ends.
    const float w = 0.5f - 0.5f * std::cos(2.0f * kPi * static_cast<float>(i) / 62.0f);
    c[i] = h * w;
    sum += c[i];
  }
  if (std::fabs(sum) > 1e-9f) {
    const float scale = gain / sum;
    for (float& x : c) x *= scale;
  }
  return c;
}

std::unique_ptr<SynthVoice> synth_voice_new(float sample_rate) {
  auto voice = std::make_unique<SynthVoice>();
  SynthVoice& v = *voice;
  const float fs = sample_rate;

  v.scale = dsp::shared_builtin_scale(0);
  v.scale_root = 60;
  // Every oscillator slot starts from a bank holding a record of every kind,
  // so a Type change on the audio thread switches records instead of
  // building one.
  constexpr std::array<dsp::OscillatorKind, kSynthOscCount> kInitialKinds = {
      dsp::OscillatorKind::Classic, dsp::OscillatorKind::Classic, dsp::OscillatorKind::Fm2};
  for (std::size_t k = 0; k < kSynthOscCount; ++k) {
    v.osc_banks[k] = dsp::oscillator_bank_new(fs);
    v.osc[k] = dsp::oscillator_new(dsp::OscillatorKind::Off, fs);
    dsp::oscillator_switch_kind(v.osc[k], v.osc_banks[k], kInitialKinds[k]);
  }
  // A noise source starts white, colour 0.5, filter off, with an LP 24
  // filter; its filter may become a comb, so the line is reserved here.
  for (dsp::NoiseSource& unit : v.noise_units) {
    unit = dsp::NoiseSource(fs);
    dsp::filter_reserve_comb_line(unit.filter());
  }
  v.flavor[0] = new_flavor_stage(fs);
  v.flavor[1] = new_flavor_stage(fs);
  // The main filters run at the voice's rate or, oversampled, at twice it:
  // their comb line is reserved for the longer line of the two.
  for (dsp::Filter* f : {&v.filter1_left, &v.filter1_right, &v.filter2_left, &v.filter2_right}) {
    *f = dsp::filter_new(dsp::FilterType::Lp24, fs);
    dsp::filter_reserve_comb_line(*f, 2.0f * fs);
  }
  for (dsp::EnvelopeGenerator& env : v.env) env = dsp::EnvelopeGenerator(fs);
  for (dsp::Lfo& lfo : v.lfo) lfo = dsp::lfo_new(fs);
  v.settings = synth_voice_default_params();

  v.lowcut_state.fill(0.0f);
  v.note_count = 0;
  v.fade_in = 0;
  for (HalfbandDecimator* d : {&v.decimator_left, &v.decimator_right}) {
    d->coefficients = halfband_design(1.0f);
    d->history.fill(0.0f);
  }
  v.tuning_link.reset();
  v.sample_rate = fs;
  v.velocity = 0.0f;
  v.bend = 0.0f;
  v.tempo = 120.0f;
  v.glide_freq = 440.0f;
  v.target_freq = 440.0f;
  v.degree_index = 0;
  v.note_random = dsp::random_bipolar();
  v.note_alternate = 1.0f;
  v.steal_fade = 1.0f;
  v.smoothed_bend = 0.0f;
  v.feedback_memory = {0.0f, 0.0f};
  const std::array<float, kHalfbandTaps> interpolator_taps = halfband_design(2.0f);
  for (HalfbandInterpolator& ip : v.interpolators) {
    ip.history.fill(0.0f);
    ip.coefficients = interpolator_taps;
  }
  v.filter_rate = fs;
  v.gate = false;
  v.in_use = false;
  v.stolen = false;
  v.note = 0;
  return voice;
}

void synth_voice_release(SynthVoice& voice) {
  voice.gate = false;
  // Amp, Osc1, Osc2, Osc3, Filter: the gate closes; an envelope without gated
  // release enters its release from the level it has reached, one with gated
  // release sees the closed gate on its next step.
  for (dsp::EnvelopeGenerator& env : voice.env) dsp::envelope_note_off(env);
  // The LFO envelopes release from their current output, so nothing jumps.
  for (dsp::Lfo& lfo : voice.lfo) dsp::lfo_release(lfo);
}

VoiceSources voice_sources(const SynthParams& s) {
  const bool any_solo = s.osc[0].solo || s.osc[1].solo || s.osc[2].solo || s.noise.solo;
  const auto plays = [any_solo](bool solo, bool mute) { return any_solo ? solo : !mute; };
  VoiceSources sources;
  for (std::size_t k = 0; k < kSynthOscCount; ++k)
    sources.osc[k] = s.osc[k].enabled && plays(s.osc[k].solo, s.osc[k].mute);
  sources.noise = s.noise.enabled && plays(s.noise.solo, s.noise.mute);
  return sources;
}

bool voice_envelopes_finished(const SynthVoice& voice) {
  const auto finished = [&](std::size_t k) {
    const dsp::EnvelopeGenerator& env = voice.env[k];
    return env.idle() && !env.gate() && env.level() <= 1e-6f;
  };
  // The noise is the Amp EG's only source: the loudest envelope sets the
  // level after the filters, but an oscillator's share of it is its own
  // envelope, so with the oscillators' envelopes done the Amp EG alone
  // keeps nothing audible.
  const VoiceSources sources = voice_sources(voice.settings);
  if (sources.noise && !finished(kAmpEnv)) return false;
  for (std::size_t k = 0; k < kSynthOscCount; ++k)
    if (sources.osc[k] && !finished(kOsc1Env + k)) return false;
  return true;
}

}  // namespace orvane::synth
