// How a voice drives its five envelopes and six LFOs every sample: modulated
// LFO parameters, the step-sequencer and MSEG envelope retriggers, modulated
// envelope times, and the gains the render takes from the envelope levels.
//
// Envelope times change only when a modulation sum or a setting moves, and a
// parameter change costs the generator a few divisions and exponentials, so
// each generator is given new times only when they differ from what it holds.
#include <algorithm>
#include <cstring>
#include <bit>
#include <cmath>
#include <span>

#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

namespace {

constexpr float kMinLfoRate = 0.001f;  // Hz
constexpr std::size_t kLastMaskBit = 15;

// max(x, lo), with NaN giving lo: the generators take no NaN.
float at_least(float x, float lo) { return x >= lo ? x : lo; }
// clamp(x, lo, hi), with NaN giving lo.
float limited(float x, float lo, float hi) { return x >= lo ? std::min(x, hi) : lo; }

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// trunc(x) for finite x without the library's rounding sequence: through an
// integer where |x| < 2^23 (the sign copied, so −0.5 gives −0), x itself
// beyond, where every float is whole.
float whole_part(float x) {
  if (std::fabs(x) < 8388608.0f) return std::copysign(static_cast<float>(static_cast<int32_t>(x)), x);
  return x;
}

// The larger of a and b, or the one that is not NaN; inline, unlike fmax.
float max_skipping_nan(float a, float b) { return b > a || a != a ? b : a; }

// Attack, decay, sustain and release of one generator.
struct EnvelopeTimes {
  float attack;
  float decay;
  float sustain;
  float release;
};

// The section's values plus the sums m[first..first + 3] and, for the
// oscillator envelopes, then their own sums m[own..own + 3].
EnvelopeTimes modulated_times(const SynthEnvelopeParams& section, const std::array<float, kModSums>& m,
                              std::size_t first, std::size_t own = 0) {
  auto sum = [&](float x, std::size_t i) { return own == 0 ? x + m[first + i] : x + m[first + i] + m[own + i]; };
  return {at_least(sum(section.attack, 0), 0.0f), at_least(sum(section.decay, 1), 0.0f),
          limited(sum(section.sustain, 2), 0.0f, 1.0f), at_least(sum(section.release, 3), 0.0f)};
}

void set_times(dsp::EnvelopeGenerator& env, const EnvelopeTimes& t) {
  const dsp::EnvelopeParams& held = env.params();
  if (same_bits(held.attack, t.attack) && same_bits(held.decay, t.decay) && same_bits(held.sustain, t.sustain) &&
      same_bits(held.release, t.release)) {
    return;
  }
  dsp::EnvelopeParams p = held;
  p.attack = t.attack;
  p.decay = t.decay;
  p.sustain = t.sustain;
  p.release = t.release;
  env.set_params(p);
}

// The oscillator envelope section k, or the Amp EG's when the voice has no
// oscillator sections.
const SynthEnvelopeParams& osc_envelope_section(const SynthParams& params, std::size_t k) {
  return params.osc_envelopes ? (*params.osc_envelopes)[k] : params.amp_envelope;
}

// Restarts the Amp EG and the three oscillator envelopes, and/or the Filter EG.
void retrigger(SynthVoice& voice, uint16_t amp_mask, uint16_t filter_mask, uint64_t index) {
  const auto bit = static_cast<uint16_t>(1u << std::min<uint64_t>(index, kLastMaskBit));
  if (amp_mask & bit) {
    for (std::size_t e : {kAmpEnv, kOsc1Env, kOsc2Env, kOsc3Env}) dsp::envelope_note_on(voice.env[e]);
  }
  if (filter_mask & bit) dsp::envelope_note_on(voice.env[kFilterEnv]);
}

// lfo_tempo_rate through the voice's cache: the rate depends only on the
// tempo and the division, and both rarely move.
float tempo_rate(VoiceTempoRateCache& c, float tempo, uint8_t division) {
  const auto bits = std::bit_cast<uint32_t>(tempo);
  if (!c.valid || c.tempo_bits != bits || c.division != division) {
    c.rate = dsp::lfo_tempo_rate(tempo, division);
    c.tempo_bits = bits;
    c.division = division;
    c.valid = true;
  }
  return c.rate;
}

// LFO k's rate, amount, deform and phase offset under the sums m.
VoiceDrivenLfo drive_lfo(SynthVoice& voice, std::size_t k, const std::array<float, kModSums>& m) {
  const SynthLfoParams& section = voice.settings.lfos[k];
  const std::size_t base = 35 + 3 * k;
  VoiceDrivenLfo d;
  // A tempo-synced LFO runs at its division of the voice's tempo (which the
  // engine keeps, with the LFO's and envelopes' own copies, up to date); the
  // rate setting and its modulation apply to the free rate.
  d.rate = section.sync_mode ? tempo_rate(voice.tempo_rate_cache[k], voice.tempo, section.sync_div)
                             : at_least(section.rate + m[base], kMinLfoRate);
  d.amount = limited(section.amount + m[base + 1], 0.0f, 1.0f);
  d.deform = limited(section.deform + m[base + 2], -1.0f, 1.0f);
  // The fractional part keeps its sign: a negative sum turns the phase back.
  const float x = section.start_phase + m[65 + k];
  d.phase_offset = std::isfinite(x) ? x - whole_part(x) : 0.0f;
  return d;
}

void set_driven(dsp::Lfo& lfo, const VoiceDrivenLfo& d) {
  lfo.rate = d.rate;
  lfo.amount = d.amount;
  lfo.deform = d.deform;
  lfo.phase_offset = d.phase_offset;
}

void drive_lfo_parameters(SynthVoice& voice, const std::array<float, kModSums>& m) {
  for (std::size_t k = 0; k < kSynthLfoCount; ++k) set_driven(voice.lfo[k], drive_lfo(voice, k, m));
}

}  // namespace

void voice_configure_osc_envelopes(SynthVoice& voice, const SynthParams& params) {
  for (std::size_t k = 0; k < kSynthOscCount; ++k) {
    const SynthEnvelopeParams& section = osc_envelope_section(params, k);
    voice_apply_envelope_section(voice.env[kOsc1Env + k], section);
  }
}

VoiceEnvelopeGains voice_envelope_gains(float amp, const std::array<float, kSynthOscCount>& osc) {
  // The loudest of the four envelopes sets the output level after the
  // filters; the others scale their sources relative to it. NaN levels are
  // skipped (as fmax does; only a positive peak is used, so the sign of a
  // zero does not matter).
  VoiceEnvelopeGains g;
  const float peak = max_skipping_nan(max_skipping_nan(max_skipping_nan(amp, osc[0]), osc[1]), osc[2]);
  if (peak > 0.0f) {
    g.peak = peak;
    g.amp = amp / peak;
    for (std::size_t k = 0; k < kSynthOscCount; ++k) g.osc[k] = osc[k] / peak;
  }
  return g;
}

void voice_envelope_gains_block(const VoiceEnvelopeLevels& levels, std::size_t n, VoiceEnvelopeGainBlock& gains) {
  // voice_envelope_gains four samples at a time: the maxima and the branch
  // become lane selects and the divisions always run (by 1 where the peak is
  // not positive, their results then unused); the rest one by one.
  using Float4 = float __attribute__((vector_size(16)));
  const auto load = [](const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const auto store = [](float* p, Float4 v) { std::memcpy(p, &v, sizeof v); };
  const auto larger = [](Float4 a, Float4 b) { return ((b > a) | (a != a)) ? b : a; };
  const Float4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
  const Float4 one = {1.0f, 1.0f, 1.0f, 1.0f};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Float4 amp = load(&levels.amp[i]);
    const Float4 o0 = load(&levels.osc[0][i]);
    const Float4 o1 = load(&levels.osc[1][i]);
    const Float4 o2 = load(&levels.osc[2][i]);
    const Float4 peak = larger(larger(larger(amp, o0), o1), o2);
    const auto positive = peak > zero;
    const Float4 divisor = positive ? peak : one;
    store(&gains.peak[i], positive ? peak : zero);
    store(&gains.amp[i], positive ? amp / divisor : zero);
    store(&gains.osc[0][i], positive ? o0 / divisor : zero);
    store(&gains.osc[1][i], positive ? o1 / divisor : zero);
    store(&gains.osc[2][i], positive ? o2 / divisor : zero);
  }
  for (; i < n; ++i) {
    const VoiceEnvelopeGains g =
        voice_envelope_gains(levels.amp[i], {levels.osc[0][i], levels.osc[1][i], levels.osc[2][i]});
    gains.peak[i] = g.peak;
    gains.amp[i] = g.amp;
    for (std::size_t k = 0; k < kSynthOscCount; ++k) gains.osc[k][i] = g.osc[k];
  }
}

VoiceEnvelopeGains voice_envelopes_step(SynthVoice& voice, const std::array<float, kModSums>& m, uint8_t held_lfos) {
  const SynthParams& s = voice.settings;
  // With all sums 0 for the whole render call, the LFO parameters and the
  // envelope times of the first sample hold for the rest: nothing else writes
  // them, so setting them again would change nothing.
  const bool modulation_moves = voice.modulation_state != kStaticModulationApplied;
  if (voice.modulation_state == kStaticModulation) voice.modulation_state = kStaticModulationApplied;
  if (modulation_moves) {
    drive_lfo_parameters(voice, m);
    set_times(voice.env[kAmpEnv], modulated_times(s.amp_envelope, m, 23));
    set_times(voice.env[kFilterEnv], modulated_times(s.filter_envelope, m, 27));
  }

  for (std::size_t k = 0; k < kSynthLfoCount; ++k) {
    if ((held_lfos >> k) & 1u) continue;
    voice.lfo_out[k] = dsp::lfo_process(voice.lfo[k]);
  }

  for (std::size_t k = 0; k < kSynthLfoCount; ++k) {
    if ((held_lfos >> k) & 1u) continue;
    const dsp::Lfo& lfo = voice.lfo[k];
    const uint8_t shape = s.lfos[k].shape;
    if (shape == static_cast<uint8_t>(dsp::LfoShape::StepSeq) && lfo.step_changed) {
      retrigger(voice, s.step_trig_amp, s.step_trig_filter, lfo.step_sequence.current_step);
    } else if (shape == static_cast<uint8_t>(dsp::LfoShape::Mseg) && lfo.segment_changed) {
      retrigger(voice, s.mseg_retrig_amp, s.mseg_retrig_filter, lfo.mseg_segment);
    }
  }

  const float amp = dsp::envelope_step(voice.env[kAmpEnv]);
  voice.amp_env_out = amp;
  voice.filter_env_out = dsp::envelope_step(voice.env[kFilterEnv]);

  std::array<float, kSynthOscCount> o{};
  for (std::size_t k = 0; k < kSynthOscCount; ++k) {
    if (modulation_moves) {
      set_times(voice.env[kOsc1Env + k], modulated_times(osc_envelope_section(s, k), m, 23, 83 + 4 * k));
    }
    o[k] = dsp::envelope_step(voice.env[kOsc1Env + k]);
  }
  return voice_envelope_gains(amp, o);
}

void voice_envelopes_block(SynthVoice& voice, VoiceEnvelopeLevels& levels, std::size_t n) {
  if (n == 0) return;
  const SynthParams& s = voice.settings;
  static const std::array<float, kModSums> kNoModulation{};
  drive_lfo_parameters(voice, kNoModulation);
  set_times(voice.env[kAmpEnv], modulated_times(s.amp_envelope, kNoModulation, 23));
  set_times(voice.env[kFilterEnv], modulated_times(s.filter_envelope, kNoModulation, 27));
  for (std::size_t k = 0; k < kSynthOscCount; ++k) {
    set_times(voice.env[kOsc1Env + k], modulated_times(osc_envelope_section(s, k), kNoModulation, 23, 83 + 4 * k));
  }
  if (voice.modulation_state == kStaticModulation) voice.modulation_state = kStaticModulationApplied;
  dsp::envelope_process_block(voice.env[kAmpEnv], std::span(levels.amp).first(n));
  dsp::envelope_process_block(voice.env[kFilterEnv], std::span(levels.filter).first(n));
  for (std::size_t k = 0; k < kSynthOscCount; ++k) {
    dsp::envelope_process_block(voice.env[kOsc1Env + k], std::span(levels.osc[k]).first(n));
  }
  voice.amp_env_out = levels.amp[n - 1];
  voice.filter_env_out = levels.filter[n - 1];
}

void voice_drive_lfo_parameters(SynthVoice& voice) {
  static const std::array<float, kModSums> kNoModulation{};
  // Once per render call: the values follow the section and the tempo alone,
  // which rarely move between calls.
  for (std::size_t k = 0; k < kSynthLfoCount; ++k) {
    const SynthLfoParams& section = voice.settings.lfos[k];
    VoiceLfoDriveCache& c = voice.lfo_drive_cache[k];
    const VoiceLfoDriveCache::Key key{std::bit_cast<uint32_t>(section.rate),
                                      std::bit_cast<uint32_t>(section.amount),
                                      std::bit_cast<uint32_t>(section.deform),
                                      std::bit_cast<uint32_t>(section.start_phase),
                                      std::bit_cast<uint32_t>(voice.tempo),
                                      section.sync_div,
                                      section.sync_mode};
    if (!c.valid || !(c.key == key)) {
      c.driven = drive_lfo(voice, k, kNoModulation);
      c.key = key;
      c.valid = true;
    }
    set_driven(voice.lfo[k], c.driven);
  }
}

}  // namespace orvane::synth
