// The three-operator FM oscillator: the "FM3" kind of the shared Oscillator
// ("3-Operator Sine FM"). Each unison voice runs a carrier and two
// modulators, M2 and M3, routed by `algorithm`:
//   0, 1  parallel: M2 and M3 both modulate the carrier
//   2     stack: M3 modulates M2, M2 modulates the carrier
//   3     additive: the three sines mixed, without feedback
// The carrier can feed back on itself (its last output, or the mean of its
// last two).
//
// What the Oscillator front end calls, and when:
//   - fm3_oscillator_new(sample_rate) when an oscillator of this kind is
//     built (allocates; room for kFm3MaxVoices voices is reserved here, so no
//     later call allocates); fm3_oscillator_renew when a bank record becomes
//     fresh again.
//   - fm3_oscillator_set_unison(osc, count, detune).
//   - oscillator_set_frequency: osc.frequency = max(hz, 0.1) (NaN gives 0.1).
//   - oscillator_set_spread: osc.unison_spread = clamp(v, 0, 1).
//   - oscillator_set_shape(x): fm3_oscillator_set_shape(osc, x) (algorithm).
//   - oscillator_set_skew(x): fm3_oscillator_set_skew(osc, x) (M2 ratio).
//   - oscillator_set_formant(x): fm3_oscillator_set_formant(osc, x) (M3 ratio).
//   - oscillator_reset: fm3_oscillator_reset(osc) (random phases);
//     oscillator_restart_phase / retrigger: fm3_oscillator_restart_phase(osc).
//   - oscillator_process: fm3_oscillator_process(osc) once per sample; all
//     inputs unused. oscillator_process_mono: left + right of it.
//   The synthesizer engine writes m3_abs_freq (max(v, 0)), feedback
//   ([0, 1]) and fb_mode directly.
//
// Parameter fields may be written directly at any time: per-voice detune
// ratios and pan gains are cached and recomputed inside the render only when
// the voice count, detune or spread differ from the cached ones.
//
// Threads and real time: a record belongs to one thread at a time; nothing
// but fm3_oscillator_new allocates; nothing locks. Phases are in cycles and
// kept in [0, 1) by wrap_phase.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvane::dsp {

inline constexpr uint64_t kFm3MaxVoices = 16;

struct Fm3Oscillator {
  std::vector<std::array<float, 3>> op_phases;  // per voice: carrier, M2, M3 phase in cycles
  std::vector<float> last_out;                  // per voice: carrier output of the last sample
  std::vector<float> prev_out;                  // per voice: the one before
  uint64_t voices = 1;                          // 1..16
  float sample_rate = 48000.0f;                 // Hz
  float frequency = 440.0f;                     // Hz, >= 0.1
  float m2_ratio = 1.0f;                        // M2 frequency / voice carrier frequency
  float m3_ratio = 1.0f;                        // M3 frequency / voice carrier frequency
  float m2_index = 1.0f;                        // modulation index of M2
  float m3_index = 1.0f;                        // modulation index of M3
  float m3_abs_freq = 0.0f;                     // Hz; M3 runs at this fixed rate while > 0.1
  float feedback = 0.0f;                        // 0..1 carrier self-feedback
  float unison_detune = 0.0f;                   // 0..1 semitone at the outermost voices
  float unison_spread = 1.0f;                   // 0..1
  bool fb_mode = false;                         // feed back the mean of the last two outputs
  uint8_t algorithm = 0;                        // 0..3, see above; larger values act as 3

  // Cache of per-voice detune ratio and pan gain, and the settings it is for.
  std::array<float, kFm3MaxVoices> cache_ratio{};
  std::array<float, kFm3MaxVoices> cache_gain_left{};
  std::array<float, kFm3MaxVoices> cache_gain_right{};
  uint64_t cache_voices = 0;  // 0: not computed yet
  float cache_detune = 0.0f;
  float cache_spread = 0.0f;
};

// One voice at phases 0 with zero history, 440 Hz, algorithm 0, unity ratios
// and indices, M3 relative, no feedback, no detune, full spread.
Fm3Oscillator fm3_oscillator_new(float sample_rate);
// Puts a record built by fm3_oscillator_new back to what
// fm3_oscillator_new(sample_rate) gives, in its own storage: neither
// allocates nor frees.
void fm3_oscillator_renew(Fm3Oscillator& osc, float sample_rate);

// count 0 gives 1 voice, above 16 gives 16; detune clamped to [0, 1] (NaN
// gives 0). New voices draw carrier, M2, M3 phases at random, zero history;
// remaining voices keep theirs.
void fm3_oscillator_set_unison(Fm3Oscillator& osc, uint64_t count, float detune);

// Fresh random phases (carrier, M2, M3 per voice), history cleared.
void fm3_oscillator_reset(Fm3Oscillator& osc);

// Every phase and the history to 0.
void fm3_oscillator_restart_phase(Fm3Oscillator& osc);

// algorithm = min(trunc(clamp(3·x, 0, 255)), 3): 0 below x = 1/3, 1 below
// 2/3, 2 below 1, 3 from 1 up. NaN gives 0.
void fm3_oscillator_set_shape(Fm3Oscillator& osc, float x);
// m2_ratio = max(2·(x + 1) + 0.25, 0.01); x in [-1, 1] gives 0.25..4.25.
void fm3_oscillator_set_skew(Fm3Oscillator& osc, float x);
// m3_ratio = max(4·x + 0.25, 0.01).
void fm3_oscillator_set_formant(Fm3Oscillator& osc, float x);

// One stereo sample.
std::pair<float, float> fm3_oscillator_process(Fm3Oscillator& osc);

}  // namespace orvane::dsp
