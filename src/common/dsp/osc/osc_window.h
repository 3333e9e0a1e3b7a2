// The window oscillator (Oscillator kind 4, "Window"): every unison voice
// reads a wavetable at `formant` cycles per period of its own phase,
// crossfading two adjacent frames, and multiplies what it reads by one of nine
// window curves spanning exactly one period. The voices are detuned, panned,
// summed, scaled by 1/sqrt(voices), and each channel then runs a 12 dB/oct
// high-pass at `lowcut` and a 12 dB/oct low-pass at `highcut`. Without a
// table it is silent and nothing moves.
//
// What the Oscillator front end calls, and when:
//   oscillator_new(4, rate)          -> window_osc_new(rate)
//   oscillator_process(pm, l, r)     -> window_osc_process(osc, pm) (inputs ignored)
//   oscillator_process_mono          -> left + right of window_osc_process
//   oscillator_reset                 -> window_osc_reset (random phases)
//   oscillator_retrigger/reset_phase -> window_osc_reset_phase (phases 0)
//   oscillator_set_frequency(hz)     -> window_osc_set_base_frequency
//   oscillator_set_shape(x)          -> window_osc_set_shape (table position)
//   oscillator_set_formant(x)        -> window_osc_set_formant
//   oscillator_set_skew              -> nothing
//   oscillator_set_unison(n, d)      -> window_osc_set_unison
//   oscillator_set_spread(x)         -> window_osc_set_unison_spread
//   oscillator_set_shared_data(h)    -> window_osc_set_table (drops the old reference)
//   The synthesizer's WindowLowcut/WindowHighcut go to window_osc_set_lowcut
//   and window_osc_set_highcut (filter_pair.h); it writes `window_shape`
//   (0 to 8) directly.
//
// Threads and allocation: one owner thread at a time. window_osc_new
// allocates the phase list with room for 16 voices; nothing else allocates,
// locks or does I/O (window_osc_set_unison stays within that room, except on
// a copy of the record, which lost it). The oscillator shares its table with
// its owner, which keeps a reference of its own for as long as the
// oscillator holds one, so dropping the oscillator's reference (a new table,
// window_osc_renew) never frees a table.
//
// The read phase (stored phase plus phase modulation) and the stored phases
// wrap with wrap_phase, so any modulation depth, negative too, lands in
// [0, 1).
//
// The per-voice detune ratios, pan gains and the 1/sqrt(n) scale depend only
// on the voice count, detune and spread; they are recomputed when one of
// those changes (checked once per frame), not per voice and sample, with the
// same arithmetic, so the output is unchanged.
#pragma once

#include "common/dsp/osc/osc_unison.h"
#include "common/dsp/osc/wavetable_source.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/dsp/filters/filter.h"
#include "common/dsp/filters/filter_pair.h"

namespace orvane::dsp {

// The window curves, by the byte stored in WindowOscillator::window_shape.
enum class WindowShape : uint8_t {
  Sine = 0,       // sin(pi u)
  Hann = 1,       // (1 - cos(2 pi u)) * 0.5
  Hamming = 2,    // 0.54 - 0.46 cos(2 pi u)
  Blackman = 3,   // 0.42 - 0.5 cos(2 pi u) + 0.08 cos(4 pi u)
  Triangle = 4,   // 1 - |2u - 1|
  Cosine = 5,     // cos(pi (u - 0.5)), the sine curve computed another way
  Saw = 6,        // 1 - 2u, +1 down to -1
  Square = 7,     // +1 below 0.5, else -1
  Rectangle = 8,  // +1 below 0.25, -1 below 0.75, else +1
};
inline constexpr uint8_t kWindowShapeCount = 9;

// The editor's label of a window shape ("Sine Window" ... "Rectangle
// Window"); bytes above 8 read as 0.
std::string_view window_shape_label(uint8_t shape);

// The window value at u (clamped to [0, 1]); bytes above 8 give the sine.
float window_shape_value(uint8_t shape, float u);

struct WindowOscillator {
  std::vector<float> phases;  // per voice, cycles in [0, 1)
  Filter highpass_left;       // HP 12 at lowcut, Q 0.7
  Filter lowpass_left;        // LP 12 at highcut, Q 0.7
  Filter highpass_right;
  Filter lowpass_right;
  uint64_t voices = 1;    // 1 to 16, always phases.size()
  WavetableHandle table;  // none: silent
  float sample_rate = 48000.0f;
  float frequency = 440.0f;    // Hz, at least 0.1
  float position = 0.0f;       // 0 first frame, 1 last frame
  float formant = 1.0f;        // table cycles per window period, 0.25 to 4
  float lowcut = 20.0f;        // Hz
  float highcut = 20000.0f;    // Hz
  float unison_detune = 0.0f;  // semitones of the outermost voices, 0 to 1
  float unison_spread = 1.0f;  // 0 to 1
  uint8_t window_shape = 0;    // WindowShape, 0 to 8; written by the owner

  // Derived from (voices, unison_detune, unison_spread); rebuilt by the
  // render when those differ from the key. Not part of the settings.
  UnisonLayout layout;
  // `table` seen by the last render, and the same table as a Wavetable
  // (non-virtual reads) when it is one.
  const WavetableSource* table_seen = nullptr;
  const Wavetable* wavetable = nullptr;
};

// One voice at phase 0, no table, the filters tuned to 20 Hz and 20 kHz.
WindowOscillator window_osc_new(float sample_rate);
// Puts a record built by window_osc_new back to what
// window_osc_new(sample_rate) gives, in its own storage; the table reference
// is dropped (the owner keeps one of its own, so this never frees a table).
// Neither allocates nor frees.
void window_osc_renew(WindowOscillator& osc, float sample_rate);

// One stereo frame. phase_mod 1.0 moves every voice's read position by 0.05
// cycle for this frame only.
StereoSample window_osc_process(WindowOscillator& osc, float phase_mod);

// Every phase to a fresh random draw, in voice order; filters keep state.
void window_osc_reset(WindowOscillator& osc);
// Every phase to 0.
void window_osc_reset_phase(WindowOscillator& osc);

// voices: 0 gives 1, above 16 gives 16; detune clamped to [0, 1]. Kept
// voices keep their phases, new ones draw random phases (lowest first).
void window_osc_set_unison(WindowOscillator& osc, uint64_t voices, float detune);
void window_osc_set_base_frequency(WindowOscillator& osc, float hz);  // max(hz, 0.1)
void window_osc_set_shape(WindowOscillator& osc, float x);            // position, [0, 1]
void window_osc_set_formant(WindowOscillator& osc, float x);          // [0.25, 4]
void window_osc_set_unison_spread(WindowOscillator& osc, float x);    // [0, 1]
// Replaces the table (none allowed) and drops the old reference, which the
// owner still holds as well (see above).
void window_osc_set_table(WindowOscillator& osc, WavetableHandle table);

// window_osc_set_lowcut / window_osc_set_highcut: see filter_pair.h.

}  // namespace orvane::dsp
