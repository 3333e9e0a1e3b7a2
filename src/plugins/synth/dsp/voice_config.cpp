// Bringing a voice up to date with a parameter snapshot.
//
// The voice keeps a copy of the snapshot it was last configured with and
// compares each section of a new snapshot against it, so only the components
// whose section changed are touched: a full rebuild of the engine's snapshot
// (which every voice sees) leaves oscillator phases, unison states, filter
// and envelope states of unchanged sections exactly as they were. Section
// comparison uses the sections' float equality, so a NaN field never equals
// anything and always counts as a change.
//
// Everything here runs on the audio thread and neither allocates nor frees:
// a slot changes kind by switching records with its bank, the tuning step
// takes a shared scale by reference, and the filters retype into the combs
// with the lines the voice reserved.
#include <algorithm>
#include <cmath>
#include <optional>

#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

namespace {

// Clamp with NaN going to the lower bound, so no NaN reaches a component.
float clamp_or_low(float x, float lo, float hi) {
  if (!(x >= lo)) return lo;
  return x > hi ? hi : x;
}

// max(x, floor) with NaN giving the floor.
float at_least(float x, float floor) { return x >= floor ? x : floor; }

// The kind a snapshot byte names; a byte that names no kind (the snapshot
// never holds one) gives a silent slot.
dsp::OscillatorKind kind_of(uint8_t byte) {
  return dsp::oscillator_kind_from_u8(byte).value_or(dsp::OscillatorKind::Off);
}

// The eight shared oscillator fields of the snapshot in the ranges the kinds
// take, converted once per configuration.
struct SharedOscValues {
  float string_spread = 0.0f;
  float wavetable_keytrack = 0.0f;
  float sh_correlation = 0.0f;
  float sh_width = 0.0f;
  float sh_sync = 0.0f;
  float twist_aux_mix = 0.0f;
  float twist_lpg_response = 0.0f;
  float twist_lpg_decay = 0.0f;
};

SharedOscValues shared_osc_values(const SynthParams& p) {
  SharedOscValues s;
  s.string_spread = clamp_or_low(p.string_stereo_spread, 0.0f, 1.0f);
  s.wavetable_keytrack = clamp_or_low(p.wavetable_keytrack, -1.0f, 1.0f);
  s.sh_correlation = clamp_or_low(p.sh_noise_correlation, -1.0f, 1.0f);
  s.sh_width = clamp_or_low(p.sh_noise_width, 0.0f, 1.0f);
  s.sh_sync = clamp_or_low(p.sh_noise_sync, 0.0f, 60.0f);
  s.twist_aux_mix = clamp_or_low(p.twist_aux_mix, 0.0f, 1.0f);
  s.twist_lpg_response = clamp_or_low(p.twist_lpg_response, 0.0f, 1.0f);
  s.twist_lpg_decay = clamp_or_low(p.twist_lpg_decay, 0.0f, 1.0f);
  return s;
}

bool shared_osc_fields_equal(const SynthParams& a, const SynthParams& b) {
  return a.string_stereo_spread == b.string_stereo_spread && a.wavetable_keytrack == b.wavetable_keytrack &&
         a.sh_noise_correlation == b.sh_noise_correlation && a.sh_noise_width == b.sh_noise_width &&
         a.sh_noise_sync == b.sh_noise_sync && a.twist_aux_mix == b.twist_aux_mix &&
         a.twist_lpg_response == b.twist_lpg_response && a.twist_lpg_decay == b.twist_lpg_decay;
}

void copy_shared_osc_fields(SynthParams& to, const SynthParams& from) {
  to.string_stereo_spread = from.string_stereo_spread;
  to.wavetable_keytrack = from.wavetable_keytrack;
  to.sh_noise_correlation = from.sh_noise_correlation;
  to.sh_noise_width = from.sh_noise_width;
  to.sh_noise_sync = from.sh_noise_sync;
  to.twist_aux_mix = from.twist_aux_mix;
  to.twist_lpg_response = from.twist_lpg_response;
  to.twist_lpg_decay = from.twist_lpg_decay;
}

// ---- Envelopes ----

// ---- LFOs ----

void apply_lfo(dsp::Lfo& lfo, const SynthLfoParams& s) {
  lfo.rate = at_least(s.rate, 0.001f);
  lfo.shape = static_cast<dsp::LfoShape>(s.shape);
  lfo.sync_division = s.sync_div;
  lfo.trigger = static_cast<dsp::LfoTrigger>(s.trigger);
  lfo.sync_mode = s.sync_mode ? dsp::LfoSyncMode::Tempo : dsp::LfoSyncMode::Free;
  lfo.unipolar = s.unipolar;
  lfo.env_tempo_sync = s.env_tempo_sync;
  lfo.amount = s.amount;
  lfo.deform = clamp_or_low(s.deform, -1.0f, 1.0f);
  lfo.deform_type = std::min<uint8_t>(s.deform_type, 2);
  lfo.env_delay = at_least(s.env_delay, 0.0f);
  lfo.env_attack = at_least(s.env_attack, 0.0f);
  lfo.env_hold = at_least(s.env_hold, 0.0f);
  lfo.env_decay = at_least(s.env_decay, 0.0f);
  lfo.env_sustain = clamp_or_low(s.env_sustain, 0.0f, 1.0f);
  lfo.env_release = at_least(s.env_release, 0.0f);
  lfo.start_phase = clamp_or_low(s.start_phase, 0.0f, 1.0f);
}

void apply_step_sequence(dsp::Lfo& lfo, const SynthParams& p) {
  lfo.step_sequence.steps = p.step_values;
  lfo.step_sequence.first_step = p.step_loop_start;
  lfo.step_sequence.last_step = p.step_loop_end;
  lfo.step_sequence.swing = p.step_shuffle;
}

void apply_mseg(dsp::Lfo& lfo, const SynthParams& p) {
  lfo.mseg_nodes = p.mseg_nodes;
  for (std::size_t i = 0; i < dsp::kMsegSegments; ++i) {
    lfo.mseg_curves[i] = static_cast<dsp::MsegCurve>(p.mseg_curves[i]);
  }
  lfo.mseg_loop_start = p.mseg_loop_start;
  lfo.mseg_loop_end = p.mseg_loop_end;
  lfo.mseg_loop_mode = static_cast<dsp::MsegLoopMode>(p.mseg_loop_mode);
}

// ---- Filters ----

// A filter section onto one filter: cutoff and resonance into the kind the
// filter has now (sample-and-hold keeps only a rate), then the type, then the
// drive settings by the kind the type gave.
void apply_filter_section(dsp::Filter& f, const SynthFilterParams& s) {
  dsp::filter_set_cutoff(f, s.cutoff);
  if (f.kind() != dsp::FilterKind::SampleHold) dsp::filter_set_resonance(f, s.resonance);
  dsp::filter_set_type(f, dsp::filter_type_from_u8(s.filter_type));
  const dsp::FilterKind kind = f.kind();
  if (kind <= dsp::FilterKind::TriPole) dsp::filter_set_drive(f, s.drive);
  if (kind == dsp::FilterKind::DiodeLadder || kind == dsp::FilterKind::VintageLadder) {
    dsp::filter_set_feedback_drive(f, s.feedback_drive);
  }
  if (kind != dsp::FilterKind::SampleHold) {
    // The subtype byte is at most 6 in a snapshot; held there so no stray
    // byte becomes an enumerator the shaper does not know.
    dsp::filter_set_subtype(f, static_cast<dsp::FilterSubtype>(std::min<uint8_t>(s.saturation, 6)));
  }
}

void apply_filters(SynthVoice& voice, const SynthParams& p) {
  apply_filter_section(voice.filter1_left, p.filter1);
  apply_filter_section(voice.filter1_right, p.filter1);
  apply_filter_section(voice.filter2_left, p.filter2);
  apply_filter_section(voice.filter2_right, p.filter2);
}

// ---- Tuning ----

// The voice takes the snapshot's scale by reference: a Scala scale with its
// own root, or the built-in scale pinned to the Root Note.
void rebuild_scale(SynthVoice& voice, const SynthParams& p) {
  if (p.custom_scale) {
    voice.scale = p.custom_scale;
    voice.scale_root = p.custom_scale->root_note;
  } else {
    voice.scale = dsp::shared_builtin_scale(p.tuning_scale);
    voice.scale_root = p.root_note;
  }
}

// ---- Oscillators ----

// Which of the common setters a slot runs; all of them unless the caller
// knows the slot's inputs did not move.
struct SlotSetters {
  bool shape = true;
  bool skew = true;
  bool formant = true;
  bool sync = true;
  bool unison = true;
  bool spread = true;
};

// The fields of the slot's kind that the oscillator does not take through the
// common setters.
void apply_kind_fields(dsp::Oscillator& osc, const SynthOscParams& p, const SharedOscValues& shared) {
  switch (osc.kind) {
    case dsp::OscillatorKind::Classic:
      dsp::oscillator_set_waveform(osc, p.waveform < 5 ? p.waveform : 3);
      dsp::oscillator_set_sub_level(osc, clamp_or_low(p.sub_level, 0.0f, 1.0f));
      dsp::oscillator_set_sub_octave(osc, p.sub_octave == 1 ? -2 : -1);
      if (auto* c = std::get_if<dsp::ClassicOscillator>(&osc.state)) {
        dsp::classic_set_pulse_width(*c, clamp_or_low(p.pulse_width, 0.01f, 0.99f));
      }
      break;
    case dsp::OscillatorKind::Sine:
      if (auto* s = std::get_if<dsp::SineOscillator>(&osc.state)) {
        s->phase_modulation = p.pm_mode;
        s->shaper = std::min<uint8_t>(p.shaper, dsp::kSineShaperCount - 1);
        dsp::sine_oscillator_set_lowcut(*s, p.sine_lowcut);
        dsp::sine_oscillator_set_highcut(*s, p.sine_highcut);
      }
      break;
    case dsp::OscillatorKind::Fm2:
      if (auto* f = std::get_if<dsp::Fm2Oscillator>(&osc.state)) {
        f->feedback = clamp_or_low(p.fm2_feedback, 0.0f, 1.0f);
        f->modulator_offset = p.fm2_offset;
        f->modulator_phase_offset = clamp_or_low(p.fm2_phase, 0.0f, 1.0f);
        f->feedback_average = p.fm2_feedback_mode != 0;
      }
      break;
    case dsp::OscillatorKind::Fm3:
      if (auto* f = std::get_if<dsp::Fm3Oscillator>(&osc.state)) {
        f->m3_abs_freq = at_least(p.fm3_frequency, 0.0f);
        f->feedback = clamp_or_low(p.fm3_feedback, 0.0f, 1.0f);
        f->fb_mode = p.fm3_feedback_mode != 0;
      }
      break;
    case dsp::OscillatorKind::Wavetable:
      if (auto* w = std::get_if<dsp::WavetableOscillator>(&osc.state)) {
        dsp::wavetable_oscillator_set_skew_v(*w, clamp_or_low(p.wavetable_skew, -1.0f, 1.0f));
        dsp::wavetable_oscillator_set_saturate(*w, clamp_or_low(p.wavetable_saturate, 0.0f, 1.0f));
        dsp::wavetable_oscillator_set_keytrack(*w, shared.wavetable_keytrack);
        // A non-zero mode also rewinds the sample playback to its start.
        dsp::wavetable_oscillator_set_sampler_mode(*w, std::min<uint8_t>(p.wavetable_sampler_mode, 2));
      }
      break;
    case dsp::OscillatorKind::Window:
      if (auto* w = std::get_if<dsp::WindowOscillator>(&osc.state)) {
        dsp::window_osc_set_lowcut(*w, p.window_lowcut);
        dsp::window_osc_set_highcut(*w, p.window_highcut);
        w->window_shape = (p.waveform >= 1 && p.waveform <= 8) ? p.waveform : 0;
      }
      break;
    case dsp::OscillatorKind::ShNoise:
      if (auto* s = std::get_if<dsp::ShNoiseOscillator>(&osc.state)) {
        s->correlation = shared.sh_correlation;
        s->width = shared.sh_width;
        s->sync = shared.sh_sync;
        dsp::sh_noise_set_lowcut(*s, p.sh_lowcut);
        dsp::sh_noise_set_highcut(*s, p.sh_highcut);
      }
      break;
    case dsp::OscillatorKind::String:
      if (auto* owned = std::get_if<std::unique_ptr<dsp::StringState>>(&osc.state); owned && *owned) {
        dsp::StringState& s = **owned;
        s.exciter = (p.waveform >= 1 && p.waveform <= 16) ? p.waveform : 0;
        s.stereo_spread = shared.string_spread;
        dsp::string_set_tone_lowpass(s, p.string_tone_lp);
        dsp::string_set_tone_highpass(s, p.string_tone_hp);
        s.dual_detune = clamp_or_low(p.string_dual_detune, 0.0f, 1.0f);
        s.dual_decay = clamp_or_low(p.string_dual_decay, 0.0f, 1.0f);
        s.oversample = p.string_oversample ? 1 : 0;
      }
      break;
    case dsp::OscillatorKind::Alias:
      if (auto* owned = std::get_if<std::unique_ptr<dsp::AliasState>>(&osc.state); owned && *owned) {
        dsp::AliasState& a = **owned;
        for (std::size_t i = 0; i < dsp::kAliasPartialCount; ++i) {
          a.partials[i] = clamp_or_low(p.partials[i], 0.0f, 1.0f);
        }
        a.waveform = std::min<uint8_t>(p.waveform, dsp::kAliasWaveformCount - 1);
      }
      break;
    case dsp::OscillatorKind::Twist:
      if (auto* t = std::get_if<dsp::TwistOscillator>(&osc.state)) {
        dsp::twist_oscillator_set_aux_mix(*t, shared.twist_aux_mix);
        dsp::twist_oscillator_set_lpg(*t, shared.twist_lpg_response, shared.twist_lpg_decay);
      }
      break;
    case dsp::OscillatorKind::AudioIn:
    case dsp::OscillatorKind::Sample:
    case dsp::OscillatorKind::Off: break;
  }
}

// One slot: a fresh record on a change of kind (switched in from the slot's
// bank; a fresh slot runs every common setter), hand over the table, the
// common setters the caller asks for, and the kind's own fields.
void configure_slot(SynthVoice& voice, std::size_t n, const SynthOscParams& p, const SharedOscValues& shared,
                    SlotSetters run) {
  dsp::Oscillator& osc = voice.osc[n];
  const dsp::OscillatorKind kind = kind_of(p.kind);
  if (osc.kind != kind) {
    dsp::oscillator_switch_kind(osc, voice.osc_banks[n], kind);
    run = SlotSetters{};
  }
  dsp::oscillator_set_shared_data(osc, voice.osc_tables[n]);
  if (run.shape) dsp::oscillator_set_shape(osc, p.shape);
  if (run.skew) dsp::oscillator_set_skew(osc, p.skew);
  if (run.formant) dsp::oscillator_set_formant(osc, p.formant);
  if (run.sync && osc.kind == dsp::OscillatorKind::Classic) {
    dsp::oscillator_set_sync_semitones(osc, clamp_or_low(p.sync, 0.0f, 60.0f));
  }
  if (run.unison) dsp::oscillator_set_unison(osc, p.unison_voices, p.unison_detune);
  if (run.spread) dsp::oscillator_set_spread(osc, p.unison_spread);
  apply_kind_fields(osc, p, shared);
}

void configure_oscillators(SynthVoice& voice, const SynthParams& p) {
  const SharedOscValues shared = shared_osc_values(p);
  for (std::size_t n = 0; n < kSynthOscCount; ++n) configure_slot(voice, n, p.osc[n], shared, SlotSetters{});
}

}  // namespace

// One envelope section onto a generator. Delay, hold and the start and end
// levels are not part of the section and keep what the generator has.
void voice_apply_envelope_section(dsp::EnvelopeGenerator& env, const SynthEnvelopeParams& s) {
  dsp::EnvelopeParams e = env.params();
  e.attack = at_least(s.attack, 0.0f);
  e.decay = at_least(s.decay, 0.0f);
  e.sustain = clamp_or_low(s.sustain, 0.0f, 1.0f);
  e.release = at_least(s.release, 0.0f);
  e.release_tail = clamp_or_low(s.uber_release, 0.0f, 1.0f);
  e.attack_curve = static_cast<dsp::AttackCurve>(s.attack_curve);
  e.decay_curve = static_cast<dsp::FallCurve>(s.decay_curve);
  e.release_curve = static_cast<dsp::FallCurve>(s.release_curve);
  e.analog = s.mode;
  e.retrigger_mode = s.retrigger ? 1 : 0;
  e.tempo_sync = s.tempo_sync;
  e.gated_release = s.gated_release;
  e.steep = s.correct_analog;
  env.set_params(e);
}

void voice_update_filter_envelope(SynthVoice& voice, const SynthParams& params) {
  voice.settings.filter_envelope = params.filter_envelope;
  voice_apply_envelope_section(voice.env[kFilterEnv], params.filter_envelope);
}

void voice_update_step_sequence(SynthVoice& voice, const SynthParams& params) {
  voice.settings.step_values = params.step_values;
  voice.settings.step_loop_start = params.step_loop_start;
  voice.settings.step_loop_end = params.step_loop_end;
  voice.settings.step_shuffle = params.step_shuffle;
  for (dsp::Lfo& lfo : voice.lfo) apply_step_sequence(lfo, params);
}

void voice_update_mseg(SynthVoice& voice, const SynthParams& params) {
  voice.settings.mseg_nodes = params.mseg_nodes;
  voice.settings.mseg_curves = params.mseg_curves;
  voice.settings.mseg_loop_start = params.mseg_loop_start;
  voice.settings.mseg_loop_end = params.mseg_loop_end;
  voice.settings.mseg_loop_mode = params.mseg_loop_mode;
  for (dsp::Lfo& lfo : voice.lfo) apply_mseg(lfo, params);
}

void voice_apply_params(SynthVoice& voice, const SynthParams& p) {
  const SynthParams& old = voice.settings;

  // 1. What changed.
  const bool envelopes = p.amp_envelope != old.amp_envelope || p.osc_envelopes != old.osc_envelopes;
  const bool filter_env = p.filter_envelope != old.filter_envelope;
  const bool steps = p.step_values != old.step_values || p.step_loop_start != old.step_loop_start ||
                     p.step_loop_end != old.step_loop_end || p.step_shuffle != old.step_shuffle;
  const bool mseg = p.mseg_nodes != old.mseg_nodes || p.mseg_curves != old.mseg_curves ||
                    p.mseg_loop_start != old.mseg_loop_start || p.mseg_loop_end != old.mseg_loop_end ||
                    p.mseg_loop_mode != old.mseg_loop_mode;
  std::array<bool, kSynthLfoCount> lfos{};
  for (std::size_t k = 0; k < kSynthLfoCount; ++k) lfos[k] = p.lfos[k] != old.lfos[k] || mseg || steps;
  const bool filters = p.filter1 != old.filter1 || p.filter2 != old.filter2 || p.filter_lowcut != old.filter_lowcut ||
                       p.lowcut_slope != old.lowcut_slope;
  const bool oscillators = p.osc != old.osc || !shared_osc_fields_equal(p, old);
  const bool noise = p.noise != old.noise;
  const bool flavor = p.flavor_type != old.flavor_type || p.flavor_cutoff != old.flavor_cutoff ||
                      p.flavor_resonance != old.flavor_resonance;
  const bool tuning_moved = p.tuning_scale != old.tuning_scale || p.root_note != old.root_note;
  // A custom scale that was in use and is gone must give way to the built-in
  // scale even when the built-in choice itself did not move.
  const bool had_custom_scale = old.custom_scale != nullptr;

  // 2. The copy (this also moves the custom scale's reference).
  voice.settings = p;

  // 3. Tuning; a custom scale is taken every time.
  if (p.custom_scale || had_custom_scale || tuning_moved) rebuild_scale(voice, p);

  // 4, 5. Envelopes.
  if (envelopes) {
    voice_configure_osc_envelopes(voice, p);
    voice_apply_envelope_section(voice.env[kAmpEnv], p.amp_envelope);
  }
  if (filter_env) voice_apply_envelope_section(voice.env[kFilterEnv], p.filter_envelope);

  // 6-8. LFOs, then the step sequence and the MSEG into all six.
  for (std::size_t k = 0; k < kSynthLfoCount; ++k) {
    if (lfos[k]) apply_lfo(voice.lfo[k], p.lfos[k]);
  }
  if (steps) {
    for (dsp::Lfo& lfo : voice.lfo) apply_step_sequence(lfo, p);
  }
  if (mseg) {
    for (dsp::Lfo& lfo : voice.lfo) apply_mseg(lfo, p);
  }

  // 9-11. Filters, oscillators, noise.
  if (filters) apply_filters(voice, p);
  if (oscillators) configure_oscillators(voice, p);
  if (noise) {
    for (dsp::NoiseSource& unit : voice.noise_units) noise_source_configure(unit, p.noise);
  }

  // 12. Flavor stages: "HP 24" for flavor type 2, "LP 24" otherwise.
  if (flavor) {
    const dsp::FilterType type = p.flavor_type == 2 ? dsp::FilterType::Hp24 : dsp::FilterType::Lp24;
    for (FlavorStage& stage : voice.flavor) {
      stage.mode = p.flavor_type;
      dsp::filter_set_type(stage.left, type);
      dsp::filter_set_type(stage.right, type);
      stage.cutoff = p.flavor_cutoff;
      stage.resonance = p.flavor_resonance;
    }
  }
}

void voice_update_amp_envelope(SynthVoice& voice, const SynthParams& p) {
  voice_configure_osc_envelopes(voice, p);
  voice.settings.osc_envelopes = p.osc_envelopes;
  voice.settings.amp_envelope = p.amp_envelope;
  voice_apply_envelope_section(voice.env[kAmpEnv], p.amp_envelope);
}

void voice_update_lfo(SynthVoice& voice, const SynthParams& p, std::size_t k) {
  if (k >= kSynthLfoCount) return;
  voice.settings.lfos[k] = p.lfos[k];
  apply_lfo(voice.lfo[k], p.lfos[k]);
}

void voice_update_tuning(SynthVoice& voice, const SynthParams& p) {
  voice.settings.tuning_scale = p.tuning_scale;
  voice.settings.root_note = p.root_note;
  rebuild_scale(voice, p);
}

void voice_update_oscillators(SynthVoice& voice, const SynthParams& p) {
  const std::array<SynthOscParams, kSynthOscCount> old = voice.settings.osc;
  voice.settings.osc = p.osc;
  copy_shared_osc_fields(voice.settings, p);
  const SharedOscValues shared = shared_osc_values(p);
  for (std::size_t n = 0; n < kSynthOscCount; ++n) {
    const SynthOscParams& now = p.osc[n];
    const SynthOscParams& was = old[n];
    SlotSetters run;
    run.shape = now.shape != was.shape;
    run.skew = now.skew != was.skew;
    run.formant = now.formant != was.formant;
    run.sync = now.sync != was.sync;
    run.unison = now.unison_voices != was.unison_voices || now.unison_detune != was.unison_detune;
    run.spread = now.unison_spread != was.unison_spread;
    configure_slot(voice, n, now, shared, run);
  }
}

void noise_source_configure(dsp::NoiseSource& unit, const SynthNoiseParams& noise) {
  unit.set_noise_type(dsp::noise_type_from_value(static_cast<double>(noise.noise_type)));
  unit.set_color(noise.color);
  unit.set_color_mode(noise.color_mode != 0);
  unit.set_filter_enabled(noise.filter_on);
  if (!noise.filter_on) return;
  dsp::filter_set_type(unit.filter(), dsp::filter_type_from_u8(noise.filter_type));
  // Cutoff and resonance into the filter's own fields (sample-and-hold takes
  // the cutoff only), applied over one sample.
  dsp::filter_retune(unit.filter(), noise.filter_cutoff, noise.filter_resonance);
}

}  // namespace orvane::synth
