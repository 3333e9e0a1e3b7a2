// The wavetable oscillator kind ("Wavetable", kind byte 3 of Oscillator):
// plays a shared Wavetable with band-limited level choice, crossfade between
// two neighbouring frames (position, optionally following pitch), phase and
// amplitude warps, soft saturation, a read-phase multiplier (formant) and up to
// 16 detuned unison voices across the stereo field. A table of exactly one
// frame can also be played once or looped (sampler mode).
//
// What the Oscillator front end calls, and when:
//   oscillator_new(3, fs)            -> wavetable_oscillator_new(fs)      (set-up; the only allocation-free
//                                                                           constructor: voices live in a fixed array)
//   oscillator_process(pm, l, r)     -> wavetable_oscillator_process(osc, pm)   per sample
//   oscillator_process_mono          -> left + right of the above
//   (block users)                    -> wavetable_oscillator_render(osc, pm, left, right, n)
//   oscillator_reset                 -> wavetable_oscillator_reset          (random phases)
//   oscillator_reset_phase           -> wavetable_oscillator_reset_phase    (phases to 0)
//   oscillator_set_unison(n, d)      -> wavetable_oscillator_set_unison
//   oscillator_set_unison_spread(s)  -> wavetable_oscillator_set_unison_spread
//   oscillator_set_base_frequency(f) -> wavetable_oscillator_set_frequency
//   oscillator_set_shape(x)          -> wavetable_oscillator_set_position
//   oscillator_set_skew(x)           -> wavetable_oscillator_set_skew
//   oscillator_set_formant(x)        -> wavetable_oscillator_set_formant
//   oscillator_set_shared_data(h)    -> wavetable_oscillator_set_table
// and the owner's direct settings go through
//   wavetable_oscillator_set_skew_v / _set_saturate / _set_keytrack / _set_sampler_mode.
// Write the fields only through these setters: each setter recomputes what the
// per-sample step reads (level, frame pair, voice increments, pan gains), so
// the step does no logarithm, exp2 or trigonometry.
//
// Threads and real time: one thread at a time per oscillator. Nothing here
// allocates, locks or frees. The oscillator shares its table with its owner,
// which keeps a reference of its own for as long as the oscillator holds one,
// so replacing or removing the oscillator's table only drops a reference and
// never frees the table on the audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/dsp/filters/filter_pair.h"  // StereoSample
#include "common/dsp/osc/osc_unison.h"
#include "common/dsp/osc/wavetable.h"

namespace orvane::dsp {

inline constexpr uint64_t kWavetableOscMaxVoices = kOscMaxUnison;

struct WavetableOscillator {
  // Settings, in the ranges the setters clamp to.
  std::array<float, kWavetableOscMaxVoices> phases{};  // voice phases in cycles; the first `voices` are live
  uint64_t voices = 1;
  WavetableHandle table;                 // none: silent
  const Wavetable* wavetable = nullptr;  // the table when it is a Wavetable (fast non-virtual reads)
  float sample_rate = 48000.0f;
  float frequency = 440.0f;    // >= 0.1 Hz
  float position = 0.0f;       // 0..1
  float skew_h = 0.0f;         // -1..1
  float skew_v = 0.0f;         // -1..1
  float saturate = 0.0f;       // 0..1
  float formant = 1.0f;        // 0.25..4
  float keytrack = 0.0f;       // -1..1
  float unison_detune = 0.0f;  // 0..1
  float unison_spread = 1.0f;  // 0..1
  float sampler_phase = 0.0f;
  uint8_t sampler_mode = 0;  // 0 off, 1 one-shot, 2 loop

  // Derived by the setters; read by the per-sample step.
  float inc = 0.0f;                                         // frequency / sample_rate
  uint64_t level = 0;                                       // level for the wavetable path
  uint64_t sampler_level = 0;                               // level for the sampler path
  uint64_t frame0 = 0, frame1 = 0;                          // frame pair
  float frame_t = 0.0f;                                     // crossfade weight of frame1
  float gain = 1.0f;                                        // 1 / sqrt(voices)
  std::array<float, kWavetableOscMaxVoices> voice_ratio{};  // 2^(2 u d / 12)
  std::array<float, kWavetableOscMaxVoices> voice_inc{};
  std::array<float, kWavetableOscMaxVoices> gain_left{};
  std::array<float, kWavetableOscMaxVoices> gain_right{};
};

// One voice at phase 0, no table (silent), 440 Hz, neutral shaping.
WavetableOscillator wavetable_oscillator_new(float sample_rate);

// voices = 1 for count 0, else min(count, 16); detune clamped to [0, 1]. New
// voices get random phases, kept voices keep theirs.
void wavetable_oscillator_set_unison(WavetableOscillator& osc, uint64_t count, float detune);
void wavetable_oscillator_set_unison_spread(WavetableOscillator& osc, float spread);
void wavetable_oscillator_set_frequency(WavetableOscillator& osc, float hz);
void wavetable_oscillator_set_position(WavetableOscillator& osc, float x);
void wavetable_oscillator_set_skew(WavetableOscillator& osc, float x);
void wavetable_oscillator_set_formant(WavetableOscillator& osc, float x);
void wavetable_oscillator_set_skew_v(WavetableOscillator& osc, float x);
void wavetable_oscillator_set_saturate(WavetableOscillator& osc, float x);
void wavetable_oscillator_set_keytrack(WavetableOscillator& osc, float x);
// mode = min(mode, 2); a non-zero mode also rewinds the sampler playhead.
void wavetable_oscillator_set_sampler_mode(WavetableOscillator& osc, uint8_t mode);
// Attaches `table` (empty: silence) and drops the previous reference, which
// the owner still holds as well (see above). Voice phases survive.
void wavetable_oscillator_set_table(WavetableOscillator& osc, WavetableHandle table);

// Every live voice phase to a fresh random value / to 0. The sampler playhead
// is not touched.
void wavetable_oscillator_reset(WavetableOscillator& osc);
void wavetable_oscillator_reset_phase(WavetableOscillator& osc);

// One stereo sample; pm adds pm * 0.05 cycles to the read phase.
StereoSample wavetable_oscillator_process(WavetableOscillator& osc, float pm);

// n samples; pm may be null (no phase modulation). Same results as n calls of
// wavetable_oscillator_process.
void wavetable_oscillator_render(WavetableOscillator& osc, const float* pm, float* left, float* right, size_t n);

}  // namespace orvane::dsp
