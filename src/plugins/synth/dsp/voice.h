// One voice of the synthesizer: three oscillators with unison, a noise section
// of up to eight units, two flavor stages, two stereo filters with eight
// routings and optional 2x oversampling, five envelopes (Amp, Osc1-3, Filter),
// six LFOs and twelve modulation routes, sounding one note at a time.
//
// The voice renders from its own components and its own copy of the parameter
// snapshot (`settings`); the engine brings it up to date with
// voice_apply_params or the single-section updates, which reconfigure only the
// components whose section changed, so a sounding voice keeps its phases and
// filter states while other parameters move.
//
// Threads: everything here runs on the audio thread, except construction
// (synth_voice_new allocates: the engine builds its pool at activation). A
// voice is built with every state a parameter value can select: a record of
// every oscillator kind per slot (its bank), the comb lines of its filters at
// their longest (the main filters' for the oversampled rate), and scales
// that it shares instead of copying. So no configuration, note or render
// allocates or frees (for a voice built by synth_voice_new). The only lock
// taken is the MTS-ESP client's, around one frequency lookup.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "common/dsp/envelope.h"
#include "common/dsp/filters/filter.h"
#include "common/dsp/filters/filter_pair.h"
#include "common/dsp/osc/lfo.h"
#include "plugins/synth/dsp/mts_esp.h"
#include "common/dsp/osc/noise.h"
#include "common/dsp/osc/oscillator.h"
#include "plugins/synth/dsp/tuning.h"
#include "common/dsp/osc/wavetable_source.h"
#include "plugins/synth/dsp/synth_params.h"

namespace orvane::synth {

inline constexpr std::size_t kVoiceNoiseUnits = 8;
inline constexpr std::size_t kVoiceEnvelopes = 5;
inline constexpr std::size_t kHalfbandTaps = 63;
inline constexpr std::size_t kHalfbandHistory = 32;
// Modulation sums per target code; the pitch stage reads the first 90.
inline constexpr std::size_t kModSums = kSynthModTargets;
// Output of voice_lfo_modulation_matrix: 6 LFO rows × 95 target columns.
inline constexpr std::size_t kLfoMatrixSize = kSynthLfoCount * kSynthModTargets;

// Indexes into SynthVoice::env.
enum VoiceEnvelope : std::size_t { kAmpEnv = 0, kOsc1Env = 1, kOsc2Env = 2, kOsc3Env = 3, kFilterEnv = 4 };

// The 63-tap half-band filters of the 2x oversampled filter section.
struct HalfbandDecimator {
  std::array<float, kHalfbandTaps> coefficients{};
  std::array<float, kHalfbandTaps> history{};  // newest first
};
struct HalfbandInterpolator {
  std::array<float, kHalfbandHistory> history{};  // newest first
  std::array<float, kHalfbandTaps> coefficients{};
};

// The 63 half-band coefficients with the given gain (sum): a Hann-windowed
// ideal half-band response, scaled to sum to `gain`. Every odd tap but the
// centre one (31) is exactly 0; the render's half-band filters skip those taps.
std::array<float, kHalfbandTaps> halfband_design(float gain);

// The flavor colouring stage: a left and right filter with a cutoff, a
// resonance and the flavor type byte (the stage runs when its two low bits
// are not 0).
using FlavorStage = dsp::StereoFilterStage;

// Values of SynthVoice::modulation_state.
inline constexpr uint8_t kDynamicModulation = 0;
inline constexpr uint8_t kStaticModulation = 1;
inline constexpr uint8_t kStaticModulationApplied = 2;

// The last scale degree looked up during rendering, with everything it was
// computed from (the frequency's bits, the root and the scale's cents), so a
// frequency that holds still costs a comparison instead of a logarithm and a
// search. Scales longer than the copy are not cached.
inline constexpr std::size_t kDegreeCacheCents = 64;
struct VoiceDegreeCache {
  bool valid = false;
  uint32_t frequency_bits = 0;
  int32_t root_note = 0;
  uint32_t size = 0;
  int32_t index = 0;
  std::array<float, kDegreeCacheCents> cents{};
};

// The rate of a tempo-synced LFO for the tempo and division it came from.
struct VoiceTempoRateCache {
  bool valid = false;
  uint32_t tempo_bits = 0;
  uint8_t division = 0;
  float rate = 0.0f;
};

// The rate, amount, deform and phase offset an LFO runs with when no route
// moves them.
struct VoiceDrivenLfo {
  float rate = 0.0f;
  float amount = 0.0f;
  float deform = 0.0f;
  float phase_offset = 0.0f;
};
// The unmodulated LFO values for the settings (bits) and tempo they came from.
struct VoiceLfoDriveCache {
  struct Key {
    uint32_t rate = 0, amount = 0, deform = 0, start_phase = 0, tempo = 0;
    uint8_t sync_div = 0;
    bool sync_mode = false;
    bool operator==(const Key&) const = default;
  };
  bool valid = false;
  Key key;
  VoiceDrivenLfo driven;
};

// The low-cut stages' coefficient for the cutoff and rate it came from (bits).
struct VoiceLowcutCache {
  bool valid = false;
  uint32_t cutoff = 0;
  uint32_t rate = 0;
  float coefficient = 0.0f;
};

// The frequency, shape, skew and formant last given to an oscillator during
// the current render call (bits), so a pitch stage whose values hold still
// does not set them again.
struct VoiceOscSetCache {
  bool valid = false;
  uint32_t frequency = 0;
  uint32_t shape = 0;
  uint32_t skew = 0;
  uint32_t formant = 0;
};

// A per-note random slot: two bipolar values and a gain, drawn at each note start.
struct VoiceRandomSlot {
  float a = 0.0f;
  float b = 0.0f;
  float gain = 1.0f;
};

struct SynthVoice {
  // The scale the voice plays, shared read-only and never null: a built-in
  // scale (dsp::shared_builtin_scale, which lives as long as the program) or
  // the snapshot's Scala scale (which the voice's settings copy and the
  // scale library keep alive). Taking another scale moves a reference;
  // nothing is copied, allocated or freed.
  std::shared_ptr<const dsp::TuningScale> scale = dsp::shared_builtin_scale(0);
  // The root the scale is pinned to: the Root Note for a built-in scale, the
  // Scala scale's own root otherwise.
  int32_t scale_root = 60;
  std::array<dsp::Oscillator, kSynthOscCount> osc;
  // Per slot, a record of every other kind: a Type change switches records.
  std::array<dsp::OscillatorBank, kSynthOscCount> osc_banks;
  std::array<dsp::NoiseSource, kVoiceNoiseUnits> noise_units;
  std::array<FlavorStage, 2> flavor;
  dsp::Filter filter1_left;
  dsp::Filter filter1_right;
  dsp::Filter filter2_left;
  dsp::Filter filter2_right;
  std::array<dsp::EnvelopeGenerator, kVoiceEnvelopes> env;  // Amp, Osc1, Osc2, Osc3, Filter
  std::array<dsp::Lfo, kSynthLfoCount> lfo;
  SynthParams settings;
  std::array<dsp::WavetableHandle, kSynthOscCount> osc_tables;
  std::array<float, 16> lowcut_state{};  // 4 stages each: bus 1 L, bus 1 R, bus 2 L, bus 2 R
  uint64_t note_count = 0;
  uint64_t fade_in = 0;
  HalfbandDecimator decimator_left;
  HalfbandDecimator decimator_right;
  std::shared_ptr<dsp::MtsEspClient> tuning_link;
  float sample_rate = 48000.0f;
  float velocity = 0.0f;
  float bend = 0.0f;  // −1..1 of the bend range
  float tempo = 120.0f;
  float glide_freq = 440.0f;
  float target_freq = 440.0f;
  int32_t degree_index = 0;
  std::array<float, kSynthLfoCount> lfo_out{};
  std::array<float, kSynthLfoCount> scene_lfo_in{};
  float key_low = 0.0f;
  float key_high = 0.0f;
  float key_last = 0.0f;
  float amp_env_out = 0.0f;
  float filter_env_out = 0.0f;
  float note_random = 0.0f;
  float note_alternate = 1.0f;
  float steal_fade = 1.0f;
  std::array<float, kSynthOscCount> drift_value{};
  std::array<float, kSynthOscCount> drift_target{};
  std::array<float, kSynthOscCount> drift_timer{};
  float smoothed_bend = 0.0f;
  std::array<float, 2> feedback_memory{};
  std::array<HalfbandInterpolator, 4> interpolators;  // bus 1 L, bus 1 R, bus 2 L, bus 2 R
  float filter_rate = 48000.0f;
  // Glissando position in (fractional) keys, so steps smaller than a key per
  // sample accumulate in both directions; valid only while gliding.
  float glide_note = 0.0f;
  bool glide_note_valid = false;
  std::array<VoiceRandomSlot, 3> random_slots{};
  // Caches of derived values (see their types); they never change a result.
  VoiceDegreeCache degree_cache;
  std::array<VoiceTempoRateCache, kSynthLfoCount> tempo_rate_cache{};
  std::array<VoiceLfoDriveCache, kSynthLfoCount> lfo_drive_cache{};
  VoiceLowcutCache lowcut_cache;
  // Set by voice_render for the length of one call when no modulation route
  // is active, so every sum is 0 for the whole call: kStaticModulation until
  // the first sample has set the LFO parameters and envelope times,
  // kStaticModulationApplied after (they cannot move again within the call).
  // kDynamicModulation outside voice_render and otherwise.
  uint8_t modulation_state = 0;
  // Valid only while voice_render runs (it clears them at its start): between
  // calls the configuration may rebuild or retune an oscillator.
  std::array<VoiceOscSetCache, kSynthOscCount> osc_set_cache{};
  bool osc_set_cache_live = false;
  // Snapshot sections (synth_section_bit) that changed while the voice waited
  // in the reserve; they are applied when it joins the pool.
  SynthSections pending_sections = 0;
  bool gate = false;
  bool in_use = false;
  bool stolen = false;
  uint8_t note = 0;
};

// ---- Construction and release (voice_new.cpp) ----

// A new idle voice at the sample rate: Osc1 and Osc2 Classic, Osc3 FM2 (with
// their banks), the default settings copy, 12-TET scale, half-band filters
// designed, comb lines reserved. Allocates; never fails.
std::unique_ptr<SynthVoice> synth_voice_new(float sample_rate);
// The note-off: gate cleared, envelopes and LFO envelopes into release.
void synth_voice_release(SynthVoice& voice);
// The sources that reach the mixer: each oscillator and the noise when
// enabled and playing (with any Solo set, only the soloed ones play;
// otherwise all but the muted ones).
struct VoiceSources {
  std::array<bool, kSynthOscCount> osc{};
  bool noise = false;
};
VoiceSources voice_sources(const SynthParams& settings);
// True when every envelope that reaches the output is finished (idle, level
// ≤ 1e-6, gate closed): the envelope of each oscillator that is enabled and
// plays (solo and mute), and the Amp EG while the noise plays. An oscillator
// sounds through its own envelope; the Amp EG scales only the noise, so
// alone it keeps nothing audible and cannot hold a voice.
bool voice_envelopes_finished(const SynthVoice& voice);

// ---- Note start and retarget (voice_note.cpp) ----

// Starts a note on the voice (also one already sounding): pitch from the
// tuning link or the scale, glide decision, oscillator restarts by phase mode,
// filter and envelope resets, scale degree, LFO restarts, per-note randoms.
void synth_voice_start(SynthVoice& voice, uint8_t key, float velocity);
// Points a sounding voice at another note without restarting it.
void voice_glide_to_note(SynthVoice& voice, uint8_t note);
// The frequency of a key: the tuning link's master when it answers a positive
// value, else the voice's scale.
float voice_key_frequency(const SynthVoice& voice, uint8_t key);
// The scale-degree index of a frequency in the voice's scale.
int32_t voice_scale_degree(const SynthVoice& voice, float frequency);

// ---- Modulation (voice_mod.cpp) ----

// The route depth curve (0..4).
float route_curve(uint8_t curve, float depth);
// The current value of a modulation source code.
float voice_mod_source(const SynthVoice& voice, uint8_t code);
// The per-target sums of the twelve routes for this sample.
void voice_mod_sums(const SynthVoice& voice, std::array<float, kModSums>& sums);
// Whether an active route has this source and target (the hard-wired LFO1 →
// Filter1 and LFO2 → Filter2 paths yield to such a route).
bool voice_has_route(const SynthVoice& voice, uint8_t source, uint8_t target);
// The LFO rows of the modulation matrix, for the engine's display.
void voice_lfo_modulation_matrix(const SynthVoice& voice, std::span<float, kLfoMatrixSize> out);
// The same matrix as its cells that routes write (at most one per route):
// each cell's index into the matrix and its value, the cells in the order
// their first route comes; every other cell is 0. Returns the count.
struct LfoMatrixEntry {
  uint16_t index = 0;
  float value = 0.0f;
};
using LfoMatrixEntries = std::array<LfoMatrixEntry, kSynthModRouteCount>;
std::size_t voice_lfo_modulation_entries(const SynthVoice& voice, LfoMatrixEntries& out);

// ---- Pitch and oscillator control (voice_pitch.cpp) ----

// The glide time in seconds (Portamento, in beats when Tempo Sync is set).
float voice_glide_time(const SynthVoice& voice);
// One sample of glide and scale-degree retrigger (render step 2).
void voice_glide_step(SynthVoice& voice, float glide_time);
// Frequencies, shape, skew and formant of the three oscillators from the
// glide frequency, bend, drift and the sums (all zero at note starts).
void voice_pitch_update(SynthVoice& voice, const std::array<float, kModSums>& sums);

// ---- Envelopes and LFO drive (voice_envelopes.cpp) ----

// The gains of one sample: a_n = amp/M, e_k = oscEG_k/M, and the peak M.
struct VoiceEnvelopeGains {
  float amp = 0.0f;  // a_n
  std::array<float, kSynthOscCount> osc{};
  float peak = 0.0f;  // M
};
// Copies the oscillator envelope sections (or the Amp EG's) into Osc1-3 EG.
void voice_configure_osc_envelopes(SynthVoice& voice, const SynthParams& params);
// The gains of the Amp EG level and the three oscillator envelope levels.
VoiceEnvelopeGains voice_envelope_gains(float amp, const std::array<float, kSynthOscCount>& osc);
// Render steps 4 and 5: LFO parameters and steps, sequencer/MSEG retriggers,
// envelope times and levels. Returns the gains. The LFOs whose bits are set
// in `held_lfos` are neither stepped nor looked at for retriggers: their
// lfo_out stays as the caller set it (an LFO that reaches nothing, which the
// block render advances with lfo_skip).
VoiceEnvelopeGains voice_envelopes_step(SynthVoice& voice, const std::array<float, kModSums>& sums,
                                        uint8_t held_lfos = 0);
// The envelope levels of a stretch of samples, per generator.
inline constexpr std::size_t kVoiceBlock = 64;  // samples per stretch of the block render
// Left unset on construction: voice_envelopes_block writes the first n of
// each before they are read.
struct VoiceEnvelopeLevels {
  std::array<float, kVoiceBlock> amp;
  std::array<std::array<float, kVoiceBlock>, kSynthOscCount> osc;
  std::array<float, kVoiceBlock> filter;
};
// voice_envelope_gains of the first n samples of a stretch's levels, the
// same values sample for sample, computed in vector lanes.
struct VoiceEnvelopeGainBlock {
  std::array<float, kVoiceBlock> amp;
  std::array<std::array<float, kVoiceBlock>, kSynthOscCount> osc;
  std::array<float, kVoiceBlock> peak;
};
void voice_envelope_gains_block(const VoiceEnvelopeLevels& levels, std::size_t n, VoiceEnvelopeGainBlock& gains);
// voice_envelopes_step for n ≤ kVoiceBlock samples in which every sum is 0,
// no LFO is stepped and nothing retriggers an envelope: the times once, then
// each generator's levels over the stretch. Leaves amp_env_out and
// filter_env_out at the last levels.
void voice_envelopes_block(SynthVoice& voice, VoiceEnvelopeLevels& levels, std::size_t n);
// The LFO parameters with every sum 0 (rate, amount, deform, phase offset).
void voice_drive_lfo_parameters(SynthVoice& voice);

// ---- Filter section (voice_filter.cpp) ----

struct VoiceFilterRouting {
  float balance = 0.0f;
  bool filter1_enabled = false;
  bool filter2_enabled = false;
  bool split = false;
};
struct VoiceFilterParams {
  float cutoff1 = 20000.0f;
  float resonance1 = 0.7f;
  float drive1 = 0.0f;
  float cutoff2 = 20000.0f;
  float resonance2 = 0.7f;
  float drive2 = 0.0f;
};
// The cutoff law: clamp(base·2^(S/12), 20, 20000) with
// S = 96·eg·filter_env_out + lfo_semitones + 12·key_track·(note − 60) + 60·mod_sum.
float voice_cutoff(const SynthVoice& voice, float base, float eg_amount, float key_track, float lfo_semitones,
                   float mod_sum);
// Rebuilds the four main filters for a new rate, carrying their settings.
void voice_rebuild_filters(SynthVoice& voice, float rate);
// Block targets: filter_set_params over the piece length.
void voice_filter_block_targets(SynthVoice& voice, uint64_t frames);
// Sample targets (render step 12).
std::pair<VoiceFilterRouting, VoiceFilterParams> voice_filter_sample_targets(const SynthVoice& voice,
                                                                             const std::array<float, kModSums>& sums,
                                                                             bool split);
// One sample through the filters; returns (left, right).
std::pair<float, float> voice_filter_section(SynthVoice& voice, const VoiceFilterRouting& routing,
                                             const VoiceFilterParams& params, float bus1_left, float bus1_right,
                                             float bus2_left, float bus2_right);
// Copy a filter section into the settings and push it into the two filters.
void apply_filter1_settings(SynthVoice& voice, const SynthParams& params);
void apply_filter2_settings(SynthVoice& voice, const SynthParams& params);

// ---- Render (voice_render.cpp) ----

// Puts a voice back to a clean, free state: its filters (main, flavor,
// noise), oversampling and low-cut memories, feedback, envelopes, LFOs and
// oscillators cleared, its note given up as a finished voice would. Settings
// and prepared components stay, so nothing allocates; the next note starts
// the voice as usual. Used for a voice whose block went non-finite and for the
// host's reset.
void voice_clear(SynthVoice& voice);

// Renders n = min(|out_left|, |out_right|) frames, writing (not adding).
// in_left/in_right: the audio input (empty spans read as 0); scene_lfo: six
// views of at least n samples. Runs the stages over blocks of samples (see
// voice_render_block.cpp); the samples and the voice's state come out as
// the tests' one-sample-at-a-time reference leaves them.
void voice_render(SynthVoice& voice, std::span<float> out_left, std::span<float> out_right,
                  std::span<const float> in_left, std::span<const float> in_right,
                  const std::array<std::span<const float>, kSynthLfoCount>& scene_lfo);
// Renders two voices over the same n frames (all four views of length n)
// where that saves work: when neither draws a random value during the call
// (see voice_render_block.cpp), stretch by stretch side by side, two mono
// voices sharing one stereo filter pass; when only b may draw, a and then b.
// Each voice's samples and state come out as voice_render leaves them.
// Returns false when only a was rendered (a may draw random values, so b must
// follow it alone), true when both were.
bool voice_render_two(SynthVoice& a, std::span<float> a_left, std::span<float> a_right, SynthVoice& b,
                      std::span<float> b_left, std::span<float> b_right, std::span<const float> in_left,
                      std::span<const float> in_right,
                      const std::array<std::span<const float>, kSynthLfoCount>& scene_lfo);
// Whether an active modulation route takes a scene LFO as its source (codes
// 36-41): otherwise the render never reads the scene LFO views.
bool voice_reads_scene_lfos(const SynthParams& settings);

// ---- Configuration (voice_config.cpp) ----

// Compares the snapshot with the voice's copy, takes the copy, and
// reconfigures the changed components only.
void voice_apply_params(SynthVoice& voice, const SynthParams& params);
void voice_update_amp_envelope(SynthVoice& voice, const SynthParams& params);
void voice_update_lfo(SynthVoice& voice, const SynthParams& params, std::size_t k);
void voice_update_tuning(SynthVoice& voice, const SynthParams& params);
// Oscillator sections and the eight shared oscillator fields.
void voice_update_oscillators(SynthVoice& voice, const SynthParams& params);
// One envelope section onto a generator: times at least 0, sustain and uber
// release limited to 0..1, curves and flags as they are. Delay, hold and the
// start and end levels are not part of a section and stay.
void voice_apply_envelope_section(dsp::EnvelopeGenerator& env, const SynthEnvelopeParams& section);
// Single sections into the voice's copy and its components: the Filter EG,
// the step sequence of the six LFOs, their multi-segment shape.
void voice_update_filter_envelope(SynthVoice& voice, const SynthParams& params);
void voice_update_step_sequence(SynthVoice& voice, const SynthParams& params);
void voice_update_mseg(SynthVoice& voice, const SynthParams& params);
// Applies the noise section to one noise unit.
void noise_source_configure(dsp::NoiseSource& unit, const SynthNoiseParams& noise);

// ---- Ring combinator (ring_combine.cpp) ----

// The eleven two-input operators of Ring 1 × 2 and Ring 2 × 3 (0 is a·b).
float ring_combine(uint8_t code, float a, float b);

}  // namespace orvane::synth
