// Engine construction and the propagation of snapshot sections, tempo and
// pitch bend into the voices and the scene LFOs.
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/dsp/filters/filter.h"
#include "common/dsp/osc/wavetable_bank.h"
#include "common/dsp/zeroed_buffer.h"
#include "plugins/synth/dsp/engine.h"

namespace orvane::synth {

namespace {

// Selector value that picks the engine's user wavetable of the oscillator.
constexpr uint8_t kUserWavetableSelector = 11;

float synced_rate(float tempo, uint8_t division) {
  const float rate = dsp::lfo_cycles_per_beat(division) * tempo / 60.0f;
  return rate > 0.001f ? rate : 0.001f;  // NaN falls to the floor as well
}

// The oscillator tables of one voice: a slot whose table stays keeps its
// reference untouched. A replaced reference is never the last one: the engine
// (user tables) or the built-in bank still holds the table.
void give_tables(SynthVoice& voice, const std::array<dsp::WavetableHandle, kSynthOscCount>& tables) {
  for (std::size_t k = 0; k < kSynthOscCount; ++k) {
    if (voice.osc_tables[k] != tables[k]) voice.osc_tables[k] = tables[k];
    dsp::oscillator_set_shared_data(voice.osc[k], voice.osc_tables[k]);
  }
}

std::array<dsp::WavetableHandle, kSynthOscCount> current_tables(const SynthEngine& engine) {
  std::array<dsp::WavetableHandle, kSynthOscCount> tables;
  for (std::size_t k = 0; k < kSynthOscCount; ++k)
    tables[k] = engine_wavetable_for(engine, k, engine.params.osc[k].wavetable);
  return tables;
}

void copy_output(SynthParams& to, const SynthParams& from) {
  to.volume = from.volume;
  to.pan = from.pan;
  to.width = from.width;
  to.pre_filter_gain = from.pre_filter_gain;
  to.vca_level = from.vca_level;
  to.vca_velocity_sense = from.vca_velocity_sense;
}

void copy_pitch(SynthParams& to, const SynthParams& from) {
  to.portamento = from.portamento;
  to.glide_curve = from.glide_curve;
  to.pitch_bend_range = from.pitch_bend_range;
  to.bend_up = from.bend_up;
  to.bend_down = from.bend_down;
  to.glissando = from.glissando;
  to.tempo_sync = from.tempo_sync;
  to.retrigger_at_scale_degrees = from.retrigger_at_scale_degrees;
  to.bend_smooth = from.bend_smooth;
}

void copy_voice_mode(SynthParams& to, const SynthParams& from) {
  to.play_mode = from.play_mode;
  to.priority = from.priority;
  to.repeat_key_mode = from.repeat_key_mode;
  to.pedal_mode = from.pedal_mode;
}

void copy_misc(SynthParams& to, const SynthParams& from) {
  to.fm_mode = from.fm_mode;
  to.fm_depth = from.fm_depth;
  to.ring_combinator = from.ring_combinator;
  to.ring_combinator_2 = from.ring_combinator_2;
  to.drift = from.drift;
  to.mpe_enabled = from.mpe_enabled;
  to.string_stereo_spread = from.string_stereo_spread;
  to.wavetable_keytrack = from.wavetable_keytrack;
  to.twist_aux_mix = from.twist_aux_mix;
  to.twist_lpg_response = from.twist_lpg_response;
  to.twist_lpg_decay = from.twist_lpg_decay;
  to.sh_noise_correlation = from.sh_noise_correlation;
  to.sh_noise_width = from.sh_noise_width;
  to.sh_noise_sync = from.sh_noise_sync;
  to.oversample = from.oversample;
}

void voice_apply_filter_routing(SynthVoice& voice, const SynthParams& p) {
  SynthParams& s = voice.settings;
  s.filter_routing = p.filter_routing;
  s.filter_balance = p.filter_balance;
  s.cutoff_offset = p.cutoff_offset;
  s.res_link = p.res_link;
  s.filter_lowcut = p.filter_lowcut;
  s.lowcut_slope = p.lowcut_slope;
  s.filter_feedback = p.filter_feedback;
}

void voice_apply_noise(SynthVoice& voice, const SynthNoiseParams& noise) {
  voice.settings.noise = noise;
  for (auto& unit : voice.noise_units) noise_source_configure(unit, noise);
}

void voice_apply_flavor(SynthVoice& voice, const SynthParams& p) {
  const uint8_t type = p.flavor_type;
  // Flavor type 2 colours with a high-pass ("HP 24"), the others with "LP 24".
  const auto filter_type = static_cast<dsp::FilterType>(type == 2 ? 3 : 1);
  voice.settings.flavor_type = type;
  voice.settings.flavor_cutoff = p.flavor_cutoff;
  voice.settings.flavor_resonance = p.flavor_resonance;
  for (auto& stage : voice.flavor) {
    stage.mode = type;
    dsp::filter_set_type(stage.left, filter_type);
    dsp::filter_set_type(stage.right, filter_type);
    stage.cutoff = p.flavor_cutoff;
    stage.resonance = p.flavor_resonance;
  }
}

bool has(SynthSections sections, SynthParamGroup g) { return (sections & synth_section_bit(g)) != 0; }

constexpr SynthSections kOscSections =
    synth_section_bit(SynthParamGroup::Osc1) | synth_section_bit(SynthParamGroup::Osc2) |
    synth_section_bit(SynthParamGroup::Osc3) | synth_section_bit(SynthParamGroup::OscShared);

SynthParamGroup nth_group(SynthParamGroup first, std::size_t k) {
  return static_cast<SynthParamGroup>(static_cast<std::size_t>(first) + k);
}

// One voice brought up to date with the sections of the engine's snapshot;
// `tables` are the oscillators' current wavetables.
void voice_apply_sections(SynthVoice& v, const SynthParams& params, SynthSections sections,
                          const std::array<dsp::WavetableHandle, kSynthOscCount>& tables) {
  using G = SynthParamGroup;
  if (has(sections, G::Filter1)) apply_filter1_settings(v, params);
  if (has(sections, G::Filter2)) apply_filter2_settings(v, params);
  if (has(sections, G::FilterRouting)) voice_apply_filter_routing(v, params);
  if ((sections & kOscSections) != 0) {
    voice_update_oscillators(v, params);
    give_tables(v, tables);
  }
  if (has(sections, G::AmpEnv)) voice_update_amp_envelope(v, params);
  if (has(sections, G::FilterEnv)) voice_update_filter_envelope(v, params);
  for (std::size_t k = 0; k < kSynthLfoCount; ++k) {
    if (has(sections, nth_group(G::Lfo1, k))) voice_update_lfo(v, params, k);
  }
  if (has(sections, G::Noise)) voice_apply_noise(v, params.noise);
  if (has(sections, G::Flavor)) voice_apply_flavor(v, params);
  if (has(sections, G::ModRoutes)) v.settings.mod_routes = params.mod_routes;
  if (has(sections, G::StepSeq)) voice_update_step_sequence(v, params);
  if (has(sections, G::Mseg)) voice_update_mseg(v, params);
  if (has(sections, G::Tuning)) voice_update_tuning(v, params);
  if (has(sections, G::Output)) copy_output(v.settings, params);
  if (has(sections, G::Pitch)) copy_pitch(v.settings, params);
  if (has(sections, G::VoiceMode)) copy_voice_mode(v.settings, params);
  if (has(sections, G::Misc)) copy_misc(v.settings, params);
}

// What a reserve voice missed, applied before it is configured again.
void catch_up(SynthEngine& engine, SynthVoice& voice) {
  if (voice.pending_sections == 0) return;
  const SynthSections pending = std::exchange(voice.pending_sections, 0);
  voice_apply_sections(voice, engine.params, pending, current_tables(engine));
}

void voice_set_tempo(SynthVoice& voice, float tempo) {
  voice.tempo = tempo;
  for (auto& lfo : voice.lfo) {
    lfo.tempo = tempo;
    if (lfo.sync_mode == dsp::LfoSyncMode::Tempo) lfo.rate = synced_rate(tempo, lfo.sync_division);
  }
  for (auto& env : voice.env) env.set_tempo(tempo);
}

}  // namespace

SynthEngine new_synth_voices(std::size_t count, float sample_rate, std::size_t max_frames) {
  // The built-in tables are built here, off the audio thread, so that
  // selecting one later never builds on the audio thread.
  dsp::wavetable_bank_prepare();

  SynthEngine engine;
  const std::size_t pool = std::min(count, kSynthVoiceCap);
  engine.voices.reserve(kSynthVoiceCap);
  engine.reserve.reserve(kSynthVoiceCap);
  for (std::size_t i = 0; i < pool; ++i) engine.voices.push_back(synth_voice_new(sample_rate));
  for (std::size_t i = pool; i < kSynthVoiceCap; ++i) engine.reserve.push_back(synth_voice_new(sample_rate));

  // Every key value fits, so appending a key never allocates.
  engine.held_notes.reserve(256);
  engine.pedal_notes.reserve(256);
  for (auto& buffer : engine.scene_lfo_buffers) buffer.reserve(max_frames);
  engine.voice_left.reserve(max_frames);
  engine.voice_right.reserve(max_frames);
  engine.pair_left.reserve(max_frames);
  engine.pair_right.reserve(max_frames);
  // Filled on the audio thread: their room is brought in here.
  for (auto& buffer : engine.scene_lfo_buffers) dsp::make_reserved_room_resident(buffer);
  for (auto* v : {&engine.voice_left, &engine.voice_right, &engine.pair_left, &engine.pair_right})
    dsp::make_reserved_room_resident(*v);
  dsp::make_reserved_room_resident(engine.held_notes);
  dsp::make_reserved_room_resident(engine.pedal_notes);

  for (auto& lfo : engine.scene_lfo_states) lfo = dsp::lfo_new(sample_rate);
  engine.params = synth_voice_default_params();
  engine.voice_limit = pool;
  engine.sample_rate = sample_rate;
  for (auto& lfo : engine.scene_lfo_states) dsp::lfo_reset(lfo);
  return engine;
}

dsp::WavetableHandle engine_wavetable_for(const SynthEngine& engine, std::size_t osc, uint8_t selector) {
  if (selector == kUserWavetableSelector) return osc < kSynthOscCount ? engine.user_wavetables[osc] : nullptr;
  return dsp::builtin_wavetable(selector);  // empty past the bank
}

void apply_scene_lfo_settings(SynthEngine& engine, std::size_t k) {
  if (k >= kSynthLfoCount) return;
  const SynthLfoParams& p = engine.params.scene_lfos[k];
  dsp::Lfo& lfo = engine.scene_lfo_states[k];
  lfo.rate = p.rate > 0.001f ? p.rate : 0.001f;
  lfo.shape = static_cast<dsp::LfoShape>(p.shape);
  lfo.amount = p.amount;
  lfo.deform = std::clamp(p.deform, -1.0f, 1.0f);
  lfo.sync_mode = p.sync_mode ? dsp::LfoSyncMode::Tempo : dsp::LfoSyncMode::Free;
  lfo.sync_division = p.sync_div;
  lfo.trigger = static_cast<dsp::LfoTrigger>(p.trigger);
  lfo.start_phase = std::clamp(p.start_phase, 0.0f, 1.0f);
  lfo.unipolar = p.unipolar;
}

void apply_synth_settings(SynthEngine& engine) {
  engine_for_each_voice(engine, [&](SynthVoice& voice) {
    catch_up(engine, voice);
    voice_apply_params(voice, engine.params);
    voice.tuning_link = engine.tuning;
  });
  apply_wavetables(engine);
  for (std::size_t k = 0; k < kSynthLfoCount; ++k) apply_scene_lfo_settings(engine, k);
}

void apply_wavetables(SynthEngine& engine) {
  const std::array<dsp::WavetableHandle, kSynthOscCount> tables = current_tables(engine);
  engine_for_each_voice(engine, [&](SynthVoice& voice) { give_tables(voice, tables); });
}

void apply_noise_settings(SynthEngine& engine) {
  engine_for_each_voice(engine, [&](SynthVoice& voice) { voice_apply_noise(voice, engine.params.noise); });
}

void apply_flavor_settings(SynthEngine& engine) {
  engine_for_each_voice(engine, [&](SynthVoice& voice) { voice_apply_flavor(voice, engine.params); });
}

void apply_filter_routing(SynthEngine& engine) {
  engine_for_each_voice(engine, [&](SynthVoice& voice) { voice_apply_filter_routing(voice, engine.params); });
}

void engine_apply_sections(SynthEngine& engine, SynthSections sections) {
  for (std::size_t k = 0; k < kSynthLfoCount; ++k) {
    if (has(sections, nth_group(SynthParamGroup::SceneLfo1, k))) apply_scene_lfo_settings(engine, k);
  }
  SynthSections per_voice = sections;
  for (std::size_t k = 0; k < kSynthLfoCount; ++k)
    per_voice &= ~synth_section_bit(nth_group(SynthParamGroup::SceneLfo1, k));
  if (per_voice == 0) return;
  std::array<dsp::WavetableHandle, kSynthOscCount> tables;
  if ((per_voice & kOscSections) != 0) tables = current_tables(engine);
  for (auto& v : engine.voices) voice_apply_sections(*v, engine.params, per_voice, tables);
  for (auto& v : engine.reserve) v->pending_sections |= per_voice;
}

void set_engine_tempo(SynthEngine& engine, float tempo) {
  engine_for_each_voice(engine, [&](SynthVoice& voice) { voice_set_tempo(voice, tempo); });
}

void set_engine_pitch_bend(SynthEngine& engine, float bend) {
  engine.pitch_bend = bend;
  engine_for_each_voice(engine, [&](SynthVoice& voice) { voice.bend = bend; });
}

// Readies a voice taken from the reserve to join the pool: the state a fresh
// voice would have (no notes started, envelopes idle), the engine's bend and
// the pool's tempo, and the current snapshot, tuning client and wavetables.
void engine_recycle_voice(SynthEngine& engine, SynthVoice& voice) {
  voice.note_count = 0;
  voice.gate = false;
  voice.in_use = false;
  voice.stolen = false;
  voice.steal_fade = 1.0f;
  for (auto& env : voice.env) env.reset();
  voice.bend = engine.pitch_bend;
  voice_set_tempo(voice, engine.voices.empty() ? voice.tempo : engine.voices.front()->tempo);
  catch_up(engine, voice);
  voice_apply_params(voice, engine.params);
  voice.tuning_link = engine.tuning;
  give_tables(voice, current_tables(engine));
}

bool engine_set_polyphony(SynthEngine& engine, uint64_t value) {
  engine.voice_limit = value == 0 ? 1 : std::min(value, kSynthMaxPolyphony);
  bool grew = false;
  while (engine.voices.size() < engine.voice_limit && !engine.reserve.empty()) {
    SynthVoicePtr voice = std::move(engine.reserve.back());
    engine.reserve.pop_back();
    engine_recycle_voice(engine, *voice);
    engine.voices.push_back(std::move(voice));
    grew = true;
  }
  return grew;
}

}  // namespace orvane::synth
