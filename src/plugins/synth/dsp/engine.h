// The synthesizer's sound engine: the voice pool, the held-key lists, six
// engine-wide (scene) LFOs, the parameter snapshot the voices are configured
// from, and the few engine-wide values (sample rate, pitch bend, polyphony
// limit, steal mode, last key).
//
// The process body cuts each host block at its event times, renders every
// piece with render_engine and applies the event in between: notes and the
// sustain pedal through the note handling below, parameter sections through
// the propagation operations.
//
// Voices. Every voice the engine will ever use is built at construction: the
// pool (`voices`) and a reserve of spare voices (`reserve`), together at most
// kSynthVoiceCap. Growing the pool, a steal and pruning only move voices
// between the two lists (pointer moves into reserved capacity), so nothing
// in note handling or render allocates or frees a voice on the audio thread.
// When a steal finds the reserve empty, the victim is restarted in place.
// The propagation operations configure the reserve as well as the pool, so a
// voice taken from the reserve is already up to date. The one exception is
// the per-block section refresh (engine_apply_sections), which runs at the
// rate of host automation: it configures the pool at once and only marks the
// reserve's voices, each of which catches up as it joins the pool
// (engine_recycle_voice), so a parameter change costs the sounding voices,
// not all 64.
//
// Wavetables. The engine holds a reference to every table its voices play:
// the built-in bank holds its tables for the life of the program, and
// `user_wavetables` the custom ones. Voices take references from these and
// drop them on the audio thread, which never frees a table because the
// engine's reference outlives theirs: whoever replaces a user table first
// points every voice at the new one (apply_wavetables) and only then lets go
// of the old one, off the audio thread (the processor hands it back to the
// main thread).
//
// Threads: new_synth_voices allocates and runs at activation, off the audio
// thread; everything else runs on the audio thread inside the process call,
// takes no lock (voices take the tuning client's mutex around a frequency
// lookup) and neither allocates nor frees: every voice, the reserve's too, is
// built with every state a parameter value can select (see voice.h), and the
// pool, the reserve and the held-key lists are sized at construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/dsp/osc/lfo.h"
#include "plugins/synth/dsp/mts_esp.h"
#include "common/dsp/osc/wavetable_source.h"
#include "plugins/synth/dsp/synth_params.h"
#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

// Voices built in total (pool plus reserve). Above it a steal restarts its
// victim in place instead of fading it out.
inline constexpr std::size_t kSynthVoiceCap = 64;
// Highest polyphony limit.
inline constexpr uint64_t kSynthMaxPolyphony = 32;
// Values of the modulation display: 6 LFO rows × 95 targets.
inline constexpr std::size_t kSynthModDisplaySize = kLfoMatrixSize;
// Key argument of the wildcard note operations that matches every key.
inline constexpr int32_t kAnyKey = -1;
// Soft-saturation threshold of the mix.
inline constexpr float kSynthSaturationThreshold = 0.98f;

using SynthVoicePtr = std::unique_ptr<SynthVoice>;

struct SynthEngine {
  std::vector<SynthVoicePtr> voices;   // the pool, in pool order (never empty after construction with c > 0)
  std::vector<SynthVoicePtr> reserve;  // spare voices, last one taken first
  std::vector<uint8_t> held_notes;     // keys down, in the order pressed, each once
  std::vector<uint8_t> pedal_notes;    // keys released under the sustain pedal, each once
  std::array<std::vector<float>, kSynthLfoCount> scene_lfo_buffers;
  std::vector<float> voice_left;  // the last rendered voice's own block
  std::vector<float> voice_right;
  std::vector<float> pair_left;  // the first voice's block of two rendered together
  std::vector<float> pair_right;
  std::array<dsp::Lfo, kSynthLfoCount> scene_lfo_states;
  SynthParams params;
  uint64_t voice_limit = 0;  // polyphony limit, 1..32 once the parameters are read
  std::shared_ptr<dsp::MtsEspClient> tuning;
  std::array<float, kSynthModDisplaySize> mod_display{};
  bool mod_display_zero = true;  // the last render left every mod_display value 0
  std::array<dsp::WavetableHandle, kSynthOscCount> user_wavetables;
  float sample_rate = 48000.0f;
  float pitch_bend = 0.0f;  // −1..1
  bool steal_mode = false;
  uint8_t last_note = 0;
};

// ---- Voice words ----

// An envelope generator is finished when idle, at most 1e-6 and ungated; a
// voice is silent when not in use, or when its gate is clear and every
// envelope that reaches its output is finished (voice_envelopes_finished).
// Otherwise it is sounding.
bool voice_is_silent(const SynthVoice& voice);
inline bool voice_is_sounding(const SynthVoice& voice) { return !voice_is_silent(voice); }

// ---- Construction and settings propagation (engine_settings.cpp) ----

// A new engine with `count` pool voices (capped at kSynthVoiceCap) and a
// reserve that fills the cap, all at `sample_rate`; voice_limit = count.
// Prepares the built-in wavetable bank. Allocates: call at activation.
// `max_frames` (optional) pre-sizes the capacity of the scratch and scene LFO
// buffers so pieces up to that length never allocate; they still start empty.
SynthEngine new_synth_voices(std::size_t count, float sample_rate, std::size_t max_frames = 0);
// Every voice (pool and reserve) reconfigured from `params`, the tuning
// handle and the wavetables; the scene LFO settings from `params`.
void apply_synth_settings(SynthEngine& engine);
// The three oscillator wavetables of every voice, by each oscillator's
// selector: 0..10 built-in tables, 11 the engine's user wavetable.
void apply_wavetables(SynthEngine& engine);
// The follow-up of the sections in `sections` (synth_section_bit) after the
// snapshot's mappings of them ran: the scene LFOs and every pool voice
// configured at once; each reserve voice marks them as pending and applies
// them when it joins the pool. A voice ends configured exactly as if every
// voice had been configured at once.
void engine_apply_sections(SynthEngine& engine, SynthSections sections);
void apply_noise_settings(SynthEngine& engine);
void apply_flavor_settings(SynthEngine& engine);
void apply_filter_routing(SynthEngine& engine);
// Scene LFO k's settings fields from params.scene_lfos[k] (rate ≥ 0.001,
// deform in [−1, 1], start phase in [0, 1]); phase and envelope stay.
void apply_scene_lfo_settings(SynthEngine& engine, std::size_t k);
// Tempo of every voice, its LFOs (synced ones re-rated) and envelopes. The
// scene LFOs keep their own tempo.
void set_engine_tempo(SynthEngine& engine, float tempo);
// Pitch bend (−1..1) into the engine and every voice's `bend`.
void set_engine_pitch_bend(SynthEngine& engine, float bend);
// The Global Polyphony value: voice_limit = 1 for 0, else min(value, 32);
// the pool grows to the limit with voices from the reserve, configured from
// `params`; wavetables are applied when it grew. Never removes voices.
// Returns whether the pool grew.
bool engine_set_polyphony(SynthEngine& engine, uint64_t value);
// Readies a voice taken from the reserve to join the pool: no notes started,
// envelopes idle, the engine's bend, the pool's tempo, the current snapshot,
// tuning client and wavetables.
void engine_recycle_voice(SynthEngine& engine, SynthVoice& voice);
// The table oscillator `osc` (0..2) plays for a selector value.
dsp::WavetableHandle engine_wavetable_for(const SynthEngine& engine, std::size_t osc, uint8_t selector);

// Calls f(voice) for every voice the engine owns: the pool in order, then the
// reserve. Section follow-ups that must reach every voice use it, so voices
// later taken from the reserve are already configured.
template <typename F>
void engine_for_each_voice(SynthEngine& engine, F&& f) {
  for (auto& v : engine.voices) f(*v);
  for (auto& v : engine.reserve) f(*v);
}

// ---- Block render (engine_render.cpp) ----

struct EngineKeyRange {
  float key_low = 0.0f;   // (lowest held or pedal key − 60) / 60; 0 with none
  float key_high = 0.0f;  // (highest held or pedal key − 60) / 60; 0 with none
  float key_last = 0.0f;  // (last_note − 60) / 60
};
EngineKeyRange engine_key_range(const SynthEngine& engine);

// Renders n = min(|out_left|, |out_right|) frames: advances the scene LFOs,
// renders every sounding voice, sums them into the outputs (which are first
// zeroed over their whole lengths), soft-saturates the sum above 0.98,
// averages the voices' LFO modulation matrices into mod_display and prunes
// the pool back towards voice_limit. n = 0 changes nothing. Empty input views
// mean no audio input.
void render_engine(SynthEngine& engine, std::span<float> out_left, std::span<float> out_right,
                   std::span<const float> in_left = {}, std::span<const float> in_right = {});
// Whether no pool voice sounds: a render would write silence until a note
// starts one.
bool engine_is_silent(const SynthEngine& engine);
// The render of n silent frames (engine_is_silent holds) without the
// outputs: the scene LFOs keep their timing, the modulation display reads 0
// and the pool is pruned, as render_engine leaves them.
void render_engine_silent(SynthEngine& engine, std::size_t n);
// Pruning alone (the last render step): while the pool exceeds voice_limit,
// silent voices, first in pool order first, go back to the reserve.
void prune_voices(SynthEngine& engine);

// ---- Note handling (engine_notes.cpp) ----

void engine_note_on(SynthEngine& engine, uint8_t key, float velocity);
void engine_note_off(SynthEngine& engine, uint8_t key, float release_velocity);
// A host note-off: key 0..255 as engine_note_off; a negative key (kAnyKey)
// releases every held key as its own note-off would and then, with the pedal
// up, every voice whose gate is still set. Larger keys match nothing.
// Channel, port and note id play no part: voices do not keep them.
void engine_note_off_match(SynthEngine& engine, int32_t key, float release_velocity);
// A host choke: every voice holding or sounding the key (all voices for a
// negative key) fades out over 5 ms like a stolen voice, and the key leaves
// the held and pedal lists.
void engine_note_choke(SynthEngine& engine, int32_t key);
// Controller 64 value / 127, clamped to [0, 1] (NaN counts as 0). The pedal
// going up (above 0.5 to at most 0.5) releases the keys it held.
void set_sustain_pedal(SynthEngine& engine, float value);
// Fades out one voice and starts the note on a voice from the reserve,
// appended to the pool; with the reserve empty the victim restarts in place.
void steal_voice(SynthEngine& engine, uint8_t key, float velocity);
void mono_legato_note_on(SynthEngine& engine, uint8_t key, bool legato, float velocity);
void mono_note_off(SynthEngine& engine, uint8_t key, bool glide_back, bool pedal_down, float release_velocity);
// The held key the priority chooses; last_note when none is held.
uint8_t next_held_note(const SynthEngine& engine);

}  // namespace orvane::synth
