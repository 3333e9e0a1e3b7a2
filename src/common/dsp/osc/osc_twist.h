// The twist oscillator: the "Twist" kind (kind byte 10) of the shared
// Oscillator. One of fifteen engines, picked by the shape control, turns three
// engine controls, the base frequency and a phase-modulation input into one
// stereo sample; every engine then runs through a common output stage (a
// low-pass gate that opens level and brightness together, and an aux mix that
// narrows the stereo image).
//
// What the Oscillator front end calls, and when:
//   - twist_oscillator_new(sample_rate) when an oscillator of this kind is
//     built (off the audio thread: it allocates the two 2048-sample rings and
//     room for kTwistMaxVoices unison voices; nothing later allocates);
//     twist_oscillator_renew when a bank record becomes fresh again. The
//     voice list stays empty, and "Virtual Analog" silent, until the first
//     unison call.
//   - oscillator_set_unison(count, detune): twist_oscillator_set_unison.
//   - oscillator_set_unison_spread(s): twist_oscillator_set_unison_spread.
//   - oscillator_set_base_frequency(hz): twist_oscillator_set_base_frequency
//     (no lower limit; frequency 0 is guarded inside the engines).
//   - oscillator_set_shape(x): twist_oscillator_set_shape (engine selection).
//   - oscillator_set_skew(x): twist_oscillator_set_skew (controls a and b).
//   - oscillator_set_formant(x): twist_oscillator_set_formant (control c).
//   - oscillator_reset and oscillator_reset_phase: twist_oscillator_reset (the
//     same full restart, at note start).
//   - oscillator_process(pm, in_l, in_r): twist_oscillator_process(osc, pm)
//     once per sample, inputs ignored; oscillator_process_mono: left + right.
//   - oscillator_set_shared_data: nothing (this kind holds no table).
//   The synthesizer engine sets the gate and aux mix through
//   twist_oscillator_set_lpg and twist_oscillator_set_aux_mix.
//
// Write settings only through the setters: they clamp and they recompute the
// cached coefficients that the per-sample step reads, so the fields below are
// public for reading (displays, tests) but not for writing.
//
// Threads and real time: an oscillator belongs to one thread at a time.
// Apart from twist_oscillator_new nothing allocates, locks or does I/O. The
// noise engines draw from one process-wide xorshift word shared by every twist
// oscillator, read and written with relaxed atomics (interleaved draws from
// several threads may repeat or skip values, which is harmless for noise).
//
// Phases are in cycles and kept in [0, 1) by wrap_phase.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "common/dsp/zeroed_buffer.h"

namespace orvane::dsp {

enum class TwistEngine : uint8_t {
  VirtualAnalog = 0,
  Wavefolder = 1,
  TwoOperatorFm = 2,
  Harmonic = 3,
  // There is no engine 4: its selector bin plays Virtual Analog.
  Noise = 5,
  Chords = 6,
  FilteredNoise = 7,
  AnalogKick = 8,
  AnalogSnare = 9,
  Vowels = 10,
  GranularCloud = 11,
  InharmonicString = 12,
  ModalResonator = 13,
  ParticleNoise = 14,
  AnalogHiHat = 15,
};

inline constexpr uint64_t kTwistMaxVoices = 16;
inline constexpr std::size_t kTwistRingSize = 2048;
inline constexpr std::size_t kTwistEngineCount = 15;

// The fifteen engines in the order the editor lists them (0 to 3, 5 to 15).
inline constexpr std::array<TwistEngine, kTwistEngineCount> kTwistEngines = {
    TwistEngine::VirtualAnalog,  TwistEngine::Wavefolder,    TwistEngine::TwoOperatorFm, TwistEngine::Harmonic,
    TwistEngine::Noise,          TwistEngine::Chords,        TwistEngine::FilteredNoise, TwistEngine::AnalogKick,
    TwistEngine::AnalogSnare,    TwistEngine::Vowels,        TwistEngine::GranularCloud, TwistEngine::InharmonicString,
    TwistEngine::ModalResonator, TwistEngine::ParticleNoise, TwistEngine::AnalogHiHat};

// "Virtual Analog", "Wavefolder", ... (the editor's label of the engine).
std::string_view twist_engine_label(TwistEngine engine);

struct TwistVoice {
  float phase = 0.0f;      // cycles, [0, 1)
  float increment = 0.0f;  // cycles per sample
  float gain_left = 0.5f;
  float gain_right = 0.5f;
};

struct Biquad2 {  // two-pole resonator history
  float y1 = 0.0f;
  float y2 = 0.0f;
};

// Coefficients derived from the settings; recomputed by the setters, read by
// the per-sample step. Never written by owners.
struct TwistCache {
  float inc = 0.0f;  // frequency / sample_rate
  // Wavefolder
  double inc_squared = 0.0;  // inc² in f64; 0 selects the analytic triangle
  float fold_comp = 1.0f;
  float fold_sine_weight = 0.5f;  // 1 − control_b
  float fold_bias = 0.0f;
  float fold_drive = 5.0f;
  // Harmonic
  uint32_t partial_count = 1;
  std::array<float, 16> partial_increment{};
  std::array<float, 16> partial_amplitude{};
  float partial_norm = 1.0f;  // sqrt(partial_count)
  float unison_norm = 1.0f;   // 1 / sqrt(voices), Virtual Analog
  // Chords: per-phase increments (root, third, fifth, octave), imbalance.
  std::array<float, 4> chord_increment{};
  float chord_left = 1.0f;
  float chord_right = 1.0f;
  // Noise (morphing section): weighted cookbook numerators over a0.
  float noise_b0 = 0.0f, noise_b1 = 0.0f, noise_b2 = 0.0f;
  float noise_one_minus_alpha = 1.0f, noise_two_c = 0.0f, noise_a0 = 1.0f;
  // Filtered Noise: normalised band-pass, transposed direct form II.
  float bp_b0 = 0.0f, bp_a1 = 0.0f, bp_a2 = 0.0f;
  // Analog Kick
  float kick_decay = 0.997f;
  float kick_top = 2640.0f;
  float kick_curve = 3.0f;
  // Analog Snare
  float snare_tone_decay = 0.9875f;
  float snare_noise_decay = 0.9825f;
  float snare_increment = 0.0f;
  // Particle Noise
  uint32_t particle_count = 5;
  std::array<float, 8> particle_alpha{};
  std::array<float, 8> particle_two_c{};
  std::array<float, 8> particle_a0{};
  // Analog Hi-Hat
  float hat_decay = 0.94f;
  std::array<float, 6> hat_increment{};
  float hat_b0 = 0.0f, hat_b1 = 0.0f, hat_a1 = 0.0f, hat_a2 = 0.0f;
  // Vowels
  std::array<float, 3> formant_alpha{};
  std::array<float, 3> formant_two_c{};
  float vowel_g2 = 0.8f, vowel_g3 = 0.5f;
  // Granular Cloud: grain length, taps with a non-zero window.
  uint64_t grain_length = 1;
  uint32_t grain_tap_count = 0;
  std::array<uint64_t, 9> grain_tap_offset{};
  std::array<float, 9> grain_tap_weight{};
  float grain_left = 1.0f, grain_right = 1.0f;
  // Inharmonic String
  float string_period = 100.0f;  // samples, stretched
  float string_gain = 0.945f;    // control_c × 0.09 + 0.9
  float string_boost = 1.5f;     // control_b + 1
  // Modal Resonator
  std::array<float, 4> mode_two_cos{};
  float mode_damping = 0.97f;
  std::array<float, 3> mode_divisor{};  // 2^p, 3^p, 4^p dividing modes 1 to 3
  // Low-pass gate
  float lpg_rise = 0.0f;  // 1 − exp(−1/c) of the rise step
  float lpg_fall = 0.0f;  // 1 − exp(−1/c) of the fall step
};

struct TwistOscillator {
  TwistEngine engine = TwistEngine::VirtualAnalog;
  float control_a = 0.5f;  // [0, 1]
  float control_b = 0.5f;  // [0, 1]
  float control_c = 0.5f;  // [0, 1]
  float sample_rate = 48000.0f;
  float frequency = 440.0f;            // Hz, unclamped
  uint64_t voices = 1;                 // 1..kTwistMaxVoices
  float unison_detune = 0.1f;          // stored unclamped, used clamped to [0, 1]
  float unison_spread = 1.0f;          // [0, 1]
  std::vector<TwistVoice> voice_list;  // capacity kTwistMaxVoices from construction
  bool trigger = true;                 // consumed by Analog Kick
  float aux_mix = 0.0f;                // [0, 1]
  float lpg_response = 0.0f;           // [0, 1]
  float lpg_decay = 0.0f;              // [0, 1]
  float lpg_level = 1.0f;              // [0, 1]
  bool lpg_falling = false;            // gate stage: false rising, true decaying
  float lpg_state_left = 0.0f;
  float lpg_state_right = 0.0f;
  FreshLine grain_buffer;   // kTwistRingSize samples
  FreshLine string_buffer;  // kTwistRingSize samples

  // Engine state.
  float main_phase = 0.0f;
  double tri_hist1 = 0.0, tri_hist2 = 0.0;
  float mod_phase = 0.0f;
  std::array<float, 16> partial_phases{};
  std::array<float, 4> chord_phases{};  // root, third, fifth, octave
  float noise_x1 = 0.0f, noise_x2 = 0.0f;
  float bp_state = 0.0f, bp_state2 = 0.0f;  // band-pass history (TDF-II)
  float kick_env = 0.0f, kick_phase = 0.0f;
  float snare_tone_env = 0.0f, snare_noise_env = 0.0f, snare_phase = 0.0f;
  float hat_env = 0.0f;
  std::array<float, 6> hat_phases{};          // one phase per square
  float hat_state = 0.0f, hat_state2 = 0.0f;  // high-pass history (TDF-II)
  std::array<Biquad2, 8> particle_states{};
  std::array<Biquad2, 3> formant_states{};
  uint64_t grain_write_count = 0;  // samples written since reset
  uint64_t string_write_pos = 0;   // [0, kTwistRingSize)
  float string_excite = 0.0f;
  std::array<float, 4> mode_y1{};
  std::array<float, 4> mode_y2{};

  TwistCache cache;
};

// The record with its initial values (engine 0, controls 0.5, 440 Hz, one
// voice, gate open, empty voice list). Allocates; call off the audio thread.
TwistOscillator twist_oscillator_new(float sample_rate);
// The same record without its two rings (no storage): an owner that hands
// it rings and renews it before it plays (an oscillator bank sharing one
// pair of long buffers between String and Twist) builds no rings only to
// drop them. Allocates the voice list; call off the audio thread.
TwistOscillator twist_oscillator_new_without_rings(float sample_rate);
// Puts a record built by twist_oscillator_new back to what
// twist_oscillator_new(sample_rate) gives, in its own storage (the rings keep
// their memory and are zeroed): neither allocates nor frees.
void twist_oscillator_renew(TwistOscillator& osc, float sample_rate);

// voices = clamp(count, 1, 16), unison_detune = detune (unclamped), then
// rebuilds the voice list (every voice at phase 0).
void twist_oscillator_set_unison(TwistOscillator& osc, uint64_t count, float detune);
// unison_spread = clamp(s, 0, 1), then rebuilds the voice list.
void twist_oscillator_set_unison_spread(TwistOscillator& osc, float spread);
// Rebuilds voice_list with `voices` entries at phase 0.
void twist_oscillator_update_voices(TwistOscillator& osc);
// frequency = hz; retunes voice increments (phases and gains stay) and the
// frequency-dependent coefficients, and re-aims the Wavefolder history.
void twist_oscillator_set_base_frequency(TwistOscillator& osc, float hz);
// Engine from a 0..1 shape value: bin trunc(clamp(x, 0, 1) × 16), bin 4 plays
// Virtual Analog, bin 16 (x = 1) Analog Hi-Hat. No engine state is cleared.
void twist_oscillator_set_shape(TwistOscillator& osc, float x);
// Selects an engine directly (what set_shape with engine / 16 selects).
void twist_oscillator_set_engine(TwistOscillator& osc, TwistEngine engine);
// control_a = control_b = clamp(x, 0, 1).
void twist_oscillator_set_skew(TwistOscillator& osc, float x);
// control_c = clamp(x, 0, 1).
void twist_oscillator_set_formant(TwistOscillator& osc, float x);
// The three controls one by one, each clamped to [0, 1] (tests, displays).
void twist_oscillator_set_controls(TwistOscillator& osc, float a, float b, float c);
// aux_mix = clamp(x, 0, 1).
void twist_oscillator_set_aux_mix(TwistOscillator& osc, float x);
// lpg_response, lpg_decay = clamp to [0, 1]; both 0 bypass the gate.
void twist_oscillator_set_lpg(TwistOscillator& osc, float response, float decay);

// Full restart at note start: engine states, voice phases and the string ring
// cleared, kick trigger set, gate closed (it opens from 0); the grain ring,
// settings and engine are kept.
void twist_oscillator_reset(TwistOscillator& osc);

// One stereo sample (left, right): the selected engine, then the output stage.
std::pair<float, float> twist_oscillator_process(TwistOscillator& osc, float pm);

// One white-noise value in [−1, 1) from the process-wide xorshift word.
float twist_noise();
// The process-wide noise word (starts at 0x12345678 when the library loads);
// setting it is for tests and reproducible offline renders.
uint32_t twist_noise_state();
void twist_noise_set_state(uint32_t state);

// The integrated triangle T(x) for x in [0, 1): its second derivative is the
// triangle from −1 (x = 0) up to +1 (x = 0.5) and back.
double twist_integrated_triangle(double x);

}  // namespace orvane::dsp
