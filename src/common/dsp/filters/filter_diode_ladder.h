// The diode ladder: kind 4 (`DiodeLadder`) of the shared Filter, type
// "Diode Ldr" (12). Four non-linear one-pole stages with a tanh-saturated
// resonance feedback from the last stage; the input passes the drive shaper
// first and the output is divided by max(1 + 3·drive, 1).
//
// The feedback reads the last stage of the previous sample, and that one
// sample of delay makes the loop ring at Nyquist once its small-signal gain
// k·(1 + 4·feedback_drive) reaches ((2 − g)/g)⁴: about 1.4 to 1.8 at the
// top cutoffs of 32 to 48 kHz hosts, so a 20 kHz cutoff with resonance 0.5
// would buzz at half the sample rate. The loop gain is therefore held to
// half that value (feedback_limit); the hold bites only where the plain ladder
// would buzz, i.e. above about a tenth of the sample rate at the largest
// resonances, and leaves the ladder's own self-oscillation near the cutoff.
//
// What the Filter front end calls, and when:
//   - diode_ladder_new(sample_rate) when a Filter of type 12 is built; then it
//     copies the carried fields (cutoff, resonance, drive, subtype, and
//     feedback_drive from the other ladder kind only) into the record.
//   - diode_ladder_set_params(f) from filter_set_params: the coefficients come
//     from the stored cutoff, resonance and sample_rate (the call's cutoff,
//     Q and ramp length are not read), at once, without smoothing. Until the
//     first call g = k = 0 and the output is 0.
//   - diode_ladder_reset(f) from filter_reset: the stages become 0.
//   - diode_ladder_process(f, x) from filter_process, once per sample.
//   Owners write cutoff, resonance, drive, feedback_drive and subtype directly;
//   drive, feedback_drive and subtype act on the next sample, cutoff and
//   resonance only through diode_ladder_set_params.
//
// Threads: one owner thread (the audio thread for the engines); no locks, no
// allocation. Copying the record copies the filter with its running state.
#pragma once

#include "common/dsp/filters/filter_tuning.h"

#include <array>
#include <limits>

#include "common/dsp/filters/filter_drive.h"

namespace orvane::dsp {

struct DiodeLadderFilter {
  float sample_rate = 48000.0f;  // Hz, fixed when built
  float cutoff = 20000.0f;       // Hz
  float resonance = 0.0f;        // feedback amount, not clamped (the synth passes 0.01..10)
  float drive = 0.0f;            // shaper amount; also the output divisor max(1 + 3·drive, 1)
  float feedback_drive = 0.0f;   // gain 1 + 4·feedback_drive inside the feedback tanh
  std::array<float, 4> stage{};  // outputs of the four one-pole stages
  float g = 0.0f;                // 1 − e^(−2π·r), r the clamped cutoff ratio
  float k = 0.0f;                // 3.8·resonance
  FilterSubtype subtype = FilterSubtype::Clean;

  float feedback_limit = 0.0f;  // ½·((2 − g)/g)⁴, the largest k·(1 + 4·feedback_drive) used

  // Cache that leaves every result bit for bit unchanged: the settings g, k
  // and the limit were computed from, so a per-sample set_params with
  // unchanged settings calls no exp.
  FilterCoefficientKey coef_key;
};

// A fresh record at the sample rate: defaults, zero stages, g = k = 0.
DiodeLadderFilter diode_ladder_new(float sample_rate);

// g = 1 − e^(−2π·r) with r = cutoff / sample_rate clamped to
// [0.0001, 0.4999]; k = 3.8·resonance; feedback_limit = ½·((2 − g)/g)⁴.
void diode_ladder_set_params(DiodeLadderFilter& f);

// Zeroes the stages; coefficients and settings stay.
void diode_ladder_reset(DiodeLadderFilter& f);

// One sample through shaper, ladder and output divisor.
float diode_ladder_process(DiodeLadderFilter& f, float x);

}  // namespace orvane::dsp
