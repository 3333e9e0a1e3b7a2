// The string oscillator (Oscillator kind 7, "String"): two delay-line strings
// (A at `frequency`, B `dual_detune` semitones above) with two fractional
// read taps each, a one-zero damping filter, an optional shelving equaliser
// and a tanh-saturated feedback path, excited once per note by one of
// seventeen exciters; each tap then passes a low-pass and a high-pass tone
// filter. Tap 1 of each string feeds the left channel, tap 2 (further back by
// 0.1 * stereo_spread periods) the right. Optional 2x oversampling runs the
// strings twice per output sample and returns the mean.
//
// Line length L = trunc(2 * sample_rate / 20) + 4, so a 20 Hz period with 2x
// oversampling fits. Read distances are held at most L - 2 (sub-)samples:
// the tap 2 distance with skew 0 and full stereo spread (1.1 periods) would
// otherwise run past the line near 20 Hz with oversampling and read a wrong,
// much shorter loop, and so would a `frequency` written directly below the
// setter's 20 Hz floor. Past that point a tap stays at the longest distance
// the line holds, so the string keeps the lowest pitch it can make (about
// sample_rate / (L - 2), 10 Hz, without oversampling; twice that, 20 Hz,
// with it) instead of jumping up; when both taps are held they meet.
// Read positions wrap with a floored modulo, so no index is ever negative.
//
// What the Oscillator front end calls, and when (the record is heap-owned by
// the Oscillator):
//   oscillator_new(7, rate)          -> string_new(rate)
//   oscillator_process(fm, l, r)     -> string_process(*s) (all inputs ignored)
//   oscillator_process_mono          -> left + right of string_process
//   oscillator_reset, oscillator_retrigger -> string_excite(*s)
//   oscillator_set_frequency(hz)     -> string_set_frequency (max(hz, 20))
//   oscillator_set_shape/skew/formant -> string_set_shape/skew/formant ([0, 1])
//   spread, unison, shared data: no effect on this kind.
//   The synthesizer calls string_set_tone_lowpass/highpass with String Tone
//   LP/HP and writes `exciter` (0 to 16), `stereo_spread`, `dual_detune`,
//   `dual_decay` (each clamped to [0, 1]) and `oversample` directly.
//
// Threads and allocation: string_new allocates the record and both lines
// (set-up); nothing else allocates, locks or does I/O, string_renew
// included. Exciter draws come from the calling thread's generator.
//
// Periods, read distances, string B's frequency ratio and the shelf
// coefficients depend only on settings; they are rebuilt when a setting they
// read changes (checked once per sample), with the same arithmetic.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/dsp/filters/filter.h"
#include "common/dsp/filters/filter_pair.h"  // StereoSample
#include "common/dsp/zeroed_buffer.h"

namespace orvane::dsp {

inline constexpr uint8_t kStringExciterCount = 17;  // 0 to 16

// The editor's exciter names (16 has none: ""); bytes above 16 read "".
std::string_view string_exciter_label(uint8_t exciter);

struct StringState {
  FreshLine line_a;  // L samples
  FreshLine line_b;  // L samples
  // Tone filters, LP then HP for: A tap 1, A tap 2, B tap 1, B tap 2.
  std::array<Filter, 8> tone;
  uint64_t write_a = 0;
  uint64_t write_b = 0;
  // Equaliser states (x1, x2, y1, y2): A high shelf, A low shelf, B high
  // shelf, B low shelf.
  std::array<float, 16> eq{};
  float sample_rate = 48000.0f;
  float frequency = 440.0f;    // Hz, at least 20 through the setter
  float shape = 0.5f;          // damping of string A, coefficient shape / 2
  float skew = 0.5f;           // read distance = period * (1 - skew)
  float stereo_spread = 0.0f;  // tap 2 lies 0.1 * stereo_spread periods further back
  float prev_a = 0.0f;         // damping state of A
  float prev_b = 0.0f;         // damping state of B
  float formant = 0.0f;        // high-shelf boost, 0 to 1 (0: off)
  float low_cut = 0.0f;        // low-shelf cut, 0 to 1 (0: off)
  float tone_lowpass = 20000.0f;
  float tone_highpass = 20.0f;
  float dual_detune = 0.0f;  // semitones of B above A, and B's mix weight * 2
  float dual_decay = 0.5f;   // damping of string B, coefficient dual_decay / 2
  uint8_t oversample = 0;    // non-zero: 2x
  uint8_t exciter = 0;       // 0 to 16

  // Derived from the settings; rebuilt by the render when its key differs.
  struct Derived {
    bool valid = false;
    // key
    float frequency = 0.0f, skew = 0.0f, stereo_spread = 0.0f, dual_detune = 0.0f;
    float formant = 0.0f, low_cut = 0.0f;
    uint8_t os = 0;
    // values
    float dist_a1 = 0.0f, dist_a2 = 0.0f;  // read distances of A's taps, samples
    float dist_b1 = 0.0f, dist_b2 = 0.0f;
    bool eq_on = false;
    // Cookbook shelf coefficients divided by a0: b0, b1, b2, a1, a2.
    std::array<float, 5> high_a{}, low_a{}, high_b{}, low_b{};
  } derived;
};

// The record with zeroed lines of length L, tone filters at 20 kHz / 20 Hz.
std::unique_ptr<StringState> string_new(float sample_rate);
// The same record with its lines' storage reserved for max(L, room)
// samples but not yet written (both lines empty): the first string_excite or
// string_process zeroes them at length L within that storage, so a record
// kept in reserve costs no clearing pass, and its fresh pages are not
// touched, until it plays. Allocates (set-up); the first use does not.
std::unique_ptr<StringState> string_new_unwritten(float sample_rate, uint64_t room);
// Puts a record built by string_new back to what string_new(sample_rate)
// gives, in its own storage (the lines keep their memory and are zeroed):
// neither allocates nor frees.
void string_renew(StringState& s, float sample_rate);

// One stereo sample.
StereoSample string_process(StringState& s);

// Fills line A with the chosen exciter and line B with a copy of it (string B
// is the same excitation on a string tuned dual_detune semitones higher),
// sets both write positions and clears the damping, equaliser and
// tone-filter states.
void string_excite(StringState& s);

void string_set_frequency(StringState& s, float hz);  // max(hz, 20)
void string_set_shape(StringState& s, float x);       // [0, 1]
void string_set_skew(StringState& s, float x);        // [0, 1]
void string_set_formant(StringState& s, float x);     // [0, 1]
// Clamp to [20, 20000], then retune the four low-pass (high-pass) tone
// filters with Q 0.7 over one sample.
void string_set_tone_lowpass(StringState& s, float hz);
void string_set_tone_highpass(StringState& s, float hz);

// The line length L for a sample rate.
uint64_t string_line_length(float sample_rate);

}  // namespace orvane::dsp
