// The sample-and-hold noise oscillator (Oscillator kind 6, "ShNoise"):
// stepped random noise. Every unison voice runs a hold clock at its own
// (detuned) frequency; each time the clock passes the threshold
// 0.5 + 0.5 * width cycles the voice draws a new level,
// held = c * held + (1 - |c|) * (2u - 1) with c = correlation, and holds it.
// An optional reset clock, `sync` semitones above the voice, restarts the
// hold clock. The voices are panned, summed, scaled by 1/sqrt(n), and each
// channel runs a 12 dB/oct high-pass at `lowcut` and low-pass at `highcut`.
//
// What the Oscillator front end calls, and when:
//   oscillator_new(6, rate)          -> sh_noise_new(rate)
//   oscillator_process(pm, l, r)     -> sh_noise_process(osc) (all inputs ignored)
//   oscillator_process_mono          -> left + right of sh_noise_process
//   oscillator_reset                 -> sh_noise_reset (random phases and levels)
//   oscillator_retrigger/reset_phase -> sh_noise_reset_phase (phases, levels, reset phases 0)
//   oscillator_set_frequency(hz)     -> sh_noise_set_base_frequency
//   oscillator_set_unison(n, d)      -> sh_noise_set_unison (unclamped values)
//   oscillator_set_spread(x)         -> sh_noise_set_unison_spread
//   shape, skew, formant, shared data: no effect on this kind.
//   The synthesizer writes `correlation` ([-1, 1]), `width` ([0, 1]) and
//   `sync` ([0, 60]) directly, clamped by itself, then calls
//   sh_noise_set_lowcut and sh_noise_set_highcut (filter_pair.h).
//
// Threads and allocation: one owner thread at a time. sh_noise_new allocates
// the three per-voice lists with room for 16 voices; nothing else allocates,
// locks or does I/O (sh_noise_set_unison stays within that room, except on a
// copy of the record, which lost it). Random draws come from the calling
// thread's generator (random.h).
//
// Clocks stay bounded: the hold phase lies in [0, threshold) and the reset
// phase in [0, 1). When a voice's increment reaches the threshold every
// frame crosses anyway, so the hold phase is reduced modulo the threshold
// instead of growing by inc - thr per frame without end; the crossings and
// the output are the same. A non-finite phase (fields written directly)
// restarts at 0.
//
// The detune ratios, pan gains and 1/sqrt(n) depend only on the voice count,
// detune and spread, and the reset-clock ratio 2^(sync/12) only on `sync`;
// the render rebuilds them when those change (checked once per frame), with
// the same arithmetic, so the output is what the per-voice formulas give.
#pragma once

#include "common/dsp/osc/osc_unison.h"

#include <array>
#include <cstdint>
#include <vector>

#include "common/dsp/filters/filter.h"
#include "common/dsp/filters/filter_pair.h"
#include "common/dsp/osc/osc_unison.h"

namespace orvane::dsp {

struct ShNoiseOscillator {
  std::vector<float> phases;        // hold-clock phase per voice, cycles
  std::vector<float> held;          // held level per voice, [-1, 1]
  std::vector<float> reset_phases;  // reset-clock phase per voice, cycles
  Filter highpass_left;             // HP 12 at lowcut, Q 0.7
  Filter lowpass_left;              // LP 12 at highcut, Q 0.7
  Filter highpass_right;
  Filter lowpass_right;
  uint64_t unison_voices = 1;  // 1 to 16, the size of the three lists
  float sample_rate = 48000.0f;
  float frequency = 440.0f;    // Hz, at least 0.1
  float correlation = 0.0f;    // owner keeps it in [-1, 1]
  float width = 0.5f;          // owner keeps it in [0, 1]
  float sync = 0.0f;           // semitones, owner keeps it in [0, 60]; 0 = off
  float unison_detune = 0.0f;  // [0, 1]
  float unison_spread = 1.0f;  // [0, 1]
  float lowcut = 20.0f;        // Hz
  float highcut = 20000.0f;    // Hz

  // Derived values, rebuilt by the render when their inputs change.
  UnisonLayout layout;
  float sync_key = 0.0f;    // the sync setting sync_ratio was computed from
  float sync_ratio = 1.0f;  // 2^(sync / 12)
};

// One voice, all state 0, filters tuned to 20 Hz and 20 kHz; no draws.
ShNoiseOscillator sh_noise_new(float sample_rate);
// Puts a record built by sh_noise_new back to what sh_noise_new(sample_rate)
// gives, in its own storage: neither allocates nor frees.
void sh_noise_renew(ShNoiseOscillator& osc, float sample_rate);

// One stereo frame.
StereoSample sh_noise_process(ShNoiseOscillator& osc);

// Per voice in order: a random phase, then a random level; reset phase 0.
// The filters keep their state.
void sh_noise_reset(ShNoiseOscillator& osc);
// Every phase, held level and reset phase to 0; filters keep their state.
void sh_noise_reset_phase(ShNoiseOscillator& osc);

// voices: 0 gives 1, above 16 gives 16; detune clamped to [0, 1]. Growing
// draws all new phases first (lowest voice first), then all new levels; new
// reset phases are 0. Shrinking keeps the first voices untouched.
void sh_noise_set_unison(ShNoiseOscillator& osc, uint64_t voices, float detune);
void sh_noise_set_base_frequency(ShNoiseOscillator& osc, float hz);     // hz > 0.1 ? hz : 0.1
void sh_noise_set_unison_spread(ShNoiseOscillator& osc, float spread);  // [0, 1]

// sh_noise_set_lowcut / sh_noise_set_highcut: see filter_pair.h.

}  // namespace orvane::dsp
