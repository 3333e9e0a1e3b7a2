// The two-operator sine FM oscillator: the "FM2" kind of the shared
// Oscillator ("2-Operator Sine FM"), and the default third oscillator of a
// synthesizer voice, which builds it directly.
//
// Each unison voice has a carrier, whose output is heard, and a modulator
// running at ratio × frequency + modulator_offset Hz that bends the
// carrier's frequency; the modulator's phase is shifted by a fixed offset and
// by feedback from the carrier's last output (or the mean of its last two).
//
// What the Oscillator front end calls, and when:
//   - fm2_oscillator_new(sample_rate) when an oscillator of this kind is
//     built (allocates; room for kFm2MaxVoices voices is reserved here, so no
//     later call allocates); fm2_oscillator_renew when a bank record becomes
//     fresh again.
//   - fm2_oscillator_set_unison(osc, count, detune) for count and detune.
//   - oscillator_set_frequency: osc.frequency = max(hz, 0.1) (NaN gives 0.1).
//   - oscillator_set_spread: osc.unison_spread = clamp(v, 0, 1).
//   - oscillator_set_shape: osc.ratio = max(v × 4 + 0.5, 0.01) (NaN 0.01).
//   - oscillator_set_skew: osc.fm_depth = clamp(v, 0, 1).
//   - oscillator_reset: fm2_oscillator_reset(osc) (random phases);
//     oscillator_restart_phase / retrigger: fm2_oscillator_restart_phase(osc).
//   - oscillator_process: fm2_oscillator_process(osc) once per sample; the
//     modulation and audio inputs are not used. oscillator_process_mono:
//     left + right of it.
//   The synthesizer engine writes feedback (clamped to [0, 1]),
//   modulator_offset (Hz, may be negative), modulator_phase_offset (cycles,
//   [0, 1]) and feedback_average directly.
//
// Parameter fields may be written directly at any time: the per-voice detune
// ratios and pan gains are cached and recomputed inside the render only when
// the voice count, detune or spread differ from the cached ones.
//
// Threads and real time: a record belongs to one thread at a time; nothing
// but fm2_oscillator_new allocates; nothing locks. Phases are in cycles and
// kept in [0, 1) by wrap_phase, also with a negative modulator increment.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvane::dsp {

inline constexpr uint64_t kFm2MaxVoices = 16;

struct Fm2Voice {
  float carrier_phase = 0.0f;    // cycles, [0, 1)
  float modulator_phase = 0.0f;  // cycles, [0, 1)
};

struct Fm2Oscillator {
  std::vector<Fm2Voice> voices;             // unison_voices entries
  std::vector<float> feedback_memory;       // per voice: carrier output of the last sample
  std::vector<float> feedback_memory_prev;  // per voice: the one before
  uint64_t unison_voices = 1;               // 1..16
  float sample_rate = 48000.0f;             // Hz
  float frequency = 440.0f;                 // carrier frequency, Hz
  float ratio = 1.0f;                       // modulator frequency / frequency, >= 0.01
  float fm_depth = 1.0f;                    // 0..1
  float feedback = 0.0f;                    // 0..1: carrier output into the modulator's phase
  float modulator_offset = 0.0f;            // Hz added to the modulator, may be negative
  float modulator_phase_offset = 0.0f;      // cycles, 0..1
  float unison_detune = 0.0f;               // 0..1 semitone at the outermost voices
  float unison_spread = 1.0f;               // 0..1
  bool feedback_average = false;            // feed back the mean of the last two outputs

  // Cache of per-voice detune ratio and pan gain, and the settings it is for.
  std::array<float, kFm2MaxVoices> cache_ratio{};
  std::array<float, kFm2MaxVoices> cache_gain_left{};
  std::array<float, kFm2MaxVoices> cache_gain_right{};
  uint64_t cache_voices = 0;  // 0: not computed yet
  float cache_detune = 0.0f;
  float cache_spread = 0.0f;
};

// One voice with both phases 0 (not random), empty feedback history, 440 Hz,
// ratio 1, depth 1, no feedback or offsets, no detune, full spread.
Fm2Oscillator fm2_oscillator_new(float sample_rate);
// Puts a record built by fm2_oscillator_new back to what
// fm2_oscillator_new(sample_rate) gives, in its own storage: neither
// allocates nor frees.
void fm2_oscillator_renew(Fm2Oscillator& osc, float sample_rate);

// count 0 gives 1 voice, above 16 gives 16; detune clamped to [0, 1] (NaN
// gives 0). Remaining voices keep phases and history; new voices draw a
// random carrier phase, then a random modulator phase, with zero history.
void fm2_oscillator_set_unison(Fm2Oscillator& osc, uint64_t count, float detune);

// Random carrier then modulator phase for every voice in order; both feedback
// memories cleared. Counts and parameters stay.
void fm2_oscillator_reset(Fm2Oscillator& osc);

// Every phase and both feedback memories to 0.
void fm2_oscillator_restart_phase(Fm2Oscillator& osc);

// One stereo sample.
std::pair<float, float> fm2_oscillator_process(Fm2Oscillator& osc);

}  // namespace orvane::dsp
