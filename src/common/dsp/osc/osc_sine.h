// The unison sine oscillator: the "Sine" kind of the shared Oscillator, and
// the kick synthesizer's oscillator, which builds it directly.
//
// What the Oscillator front end calls, and when:
//   - sine_oscillator_new(sample_rate) when an oscillator of this kind is
//     built (off the audio thread: it allocates). The voice arrays get room
//     for kSineMaxVoices voices here, so no later call allocates;
//     sine_oscillator_renew when a bank record becomes fresh again.
//   - sine_oscillator_set_unison(osc, count, detune) for the voice count and
//     detune; it lays the voices out again.
//   - oscillator_set_frequency: osc.frequency = max(hz, 0.1) (NaN gives 0.1),
//     then sine_oscillator_layout_voices(osc). Cheap: per-voice ratios and pan
//     gains are cached, so a layout is one multiply per voice unless the
//     count, detune or spread changed since the last one.
//   - oscillator_set_spread: osc.unison_spread = clamp(v, 0, 1), then
//     sine_oscillator_layout_voices(osc).
//   - oscillator_set_shape: osc.mod_depth = clamp(v, 0, 1);
//     oscillator_set_skew: osc.feedback = clamp(v, 0, 1).
//   - oscillator_reset: sine_oscillator_reset(osc) (random phases);
//     oscillator_restart_phase / retrigger: sine_oscillator_restart_phase(osc).
//   - oscillator_process(osc, fm, in_l, in_r): sine_oscillator_process(osc, fm)
//     once per sample; oscillator_process_mono: sine_oscillator_process_mono.
//   The synthesizer engine also calls sine_oscillator_set_lowcut/highcut and
//   writes phase_modulation and shaper (0..31; larger values act as 31)
//   directly.
//
// Threads and real time: a record belongs to one thread at a time. Apart
// from sine_oscillator_new nothing allocates, locks or does I/O; random
// phases come from the calling thread's generator (random.h).
//
// Phases are in cycles and always kept in [0, 1) by wrap_phase, also when
// the modulation runs a voice backwards or a value is not finite.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/dsp/filters/filter.h"

namespace orvane::dsp {

inline constexpr uint64_t kSineMaxVoices = 16;
inline constexpr uint8_t kSineShaperCount = 32;  // shaper values 0..31

struct SineVoice {
  float phase = 0.0f;      // cycles, in [0, 1)
  float increment = 0.0f;  // cycles per sample: frequency / sample_rate × detune ratio
  float gain_left = 0.5f;
  float gain_right = 0.5f;
};

struct SineOscillator {
  std::vector<SineVoice> voices;       // unison_voices entries
  std::vector<float> feedback_memory;  // per voice: last unshaped sine value
  Filter lowcut_left;                  // 12 dB high-pass, type Hp12
  Filter highcut_left;                 // 12 dB low-pass, type Lp12
  Filter lowcut_right;
  Filter highcut_right;
  uint64_t unison_voices = 1;     // 1..16
  float sample_rate = 48000.0f;   // Hz, fixed at construction
  float frequency = 440.0f;       // Hz
  float mod_depth = 0.0f;         // 0..1; the modulation input is scaled by mod_depth × 10
  float feedback = 0.0f;          // 0..1, self-feedback into each voice's phase
  float lowcut = 20.0f;           // Hz, 20..20000; 20 = off
  float highcut = 20000.0f;       // Hz, 20..20000; 20000 = off
  float unison_detune = 0.0f;     // 0..1 semitone at the outermost voices
  float unison_spread = 1.0f;     // 0..1 stereo width
  bool phase_modulation = false;  // true: modulation offsets the phase; false: scales the increment
  uint8_t shaper = 0;             // 0 = plain sine, 1..31 the shapers of sine_shape

  // Layout cache: per-voice detune ratio and pan gains of the last layout
  // with two or more voices, and the settings they came from.
  std::array<float, kSineMaxVoices> layout_ratio{};
  std::array<float, kSineMaxVoices> layout_gain_left{};
  std::array<float, kSineMaxVoices> layout_gain_right{};
  uint64_t layout_voices = 0;  // 0: no cache yet
  float layout_detune = 0.0f;
  float layout_spread = 0.0f;
};

// One voice at phase 0 and increment 0 (it does not move until the first
// layout), gains 0.5/0.5, 440 Hz, both cut filters off, no random draw.
SineOscillator sine_oscillator_new(float sample_rate);
// Puts a record built by sine_oscillator_new back to what
// sine_oscillator_new(sample_rate) gives, in its own storage: neither
// allocates nor frees.
void sine_oscillator_renew(SineOscillator& osc, float sample_rate);

// Low-cut (high-pass) frequency, clamped to [20, 20000] (NaN gives 20, off);
// both channels' filters are retargeted over one sample at Q 0.7.
void sine_oscillator_set_lowcut(SineOscillator& osc, float cutoff);
// High-cut (low-pass) frequency, clamped to [20, 20000] (NaN gives 20000, off).
void sine_oscillator_set_highcut(SineOscillator& osc, float cutoff);

// count 0 gives 1 voice, above 16 gives 16; detune clamped to [0, 1] (NaN
// gives 0). Voices that remain keep phase and feedback memory; new voices get
// random phases and zero memory. Then lays the voices out.
void sine_oscillator_set_unison(SineOscillator& osc, uint64_t count, float detune);

// Recomputes every voice's increment and pan gains from frequency,
// sample_rate, unison_voices, unison_detune and unison_spread.
void sine_oscillator_layout_voices(SineOscillator& osc);

// Fresh random phase for every voice, feedback memory cleared; increments,
// gains, settings and filters stay.
void sine_oscillator_reset(SineOscillator& osc);

// Every phase and feedback memory entry to 0 (the deterministic restart).
void sine_oscillator_restart_phase(SineOscillator& osc);

// One stereo sample. `modulation` is the caller's already scaled modulation
// sample (0 when unmodulated); a non-finite value counts as 0.
std::pair<float, float> sine_oscillator_process(SineOscillator& osc, float modulation);

// One single-channel sample: voices unpanned, divided by sqrt(voices), left
// filters only. Advances the same state as the stereo entry.
float sine_oscillator_process_mono(SineOscillator& osc, float modulation);

// The waveshaper: shaper 0 returns s; 1..31 bend the sine value s using the
// cosine c of the voice's stored phase. Values above 31 act as 31.
float sine_shape(uint8_t shaper, float s, float c);

}  // namespace orvane::dsp
