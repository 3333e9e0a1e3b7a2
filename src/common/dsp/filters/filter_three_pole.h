// The three-pole low-pass: kind 7 (`TriPole`) of the shared Filter, type
// "TriPole" (32). Three cascaded one-pole stages with a resonance feedback
// from the third stage's previous output. The input passes the drive shaper
// first and the output is divided by max(1 + 4·drive, 1).
//
// The feedback is the compensated negative feedback of a ladder, passed
// through a soft limiter L (a rational tanh: slope 1 at 0, exactly ±1 from
// ±3 on, multiply-adds and one division):
//     F = L(k_eff·(u − stage[2]_previous)),   stage[0] is driven by u + F.
// Subtracting the output around all three poles gives the resonance (a peak
// near the stages' corner, self-oscillation from a loop gain of about 8, i.e.
// resonance 2, at low cutoffs); adding the input back restores the
// passband, so the DC gain is exactly 1 at every resonance and level; L holds
// the term within ±1, so the filter stays bounded and a self-oscillation
// stays near 0.16 in amplitude. The loop must take in all three poles: fed
// into the second stage, the feedback would only move the corner of the last
// two stages up without any peak. k_eff is k = 4·resonance held to
// [0, feedback_limit], where feedback_limit = ½·((2 − g)/g)³ is half the loop
// gain at which a pole of the delayed loop reaches z = −1, which keeps the
// loop from buzzing at Nyquist. It lies above the synth's largest k (40) up
// to about a sixth of the sample rate and bites only above.
//
// What the Filter front end calls, and when:
//   - tripole_new(sample_rate) when a Filter of type 32 is built; then it
//     copies the carried fields (cutoff, resonance, drive, subtype).
//   - tripole_set_params(f) from filter_set_params: g, k and the feedback
//     limit come from the stored cutoff, resonance and sample_rate (the call's
//     cutoff, Q and ramp length are not read), at once, without smoothing.
//     Until the first call g = k = 0 and the output is 0.
//   - tripole_reset(f) from filter_reset: the three stages become 0.
//   - tripole_process(f, x) from filter_process, once per sample.
//   drive and subtype act on the next sample; cutoff and resonance only
//   through tripole_set_params.
//
// Threads: one owner thread; no locks, no allocation.
#pragma once

#include "common/dsp/filters/filter_tuning.h"

#include <array>
#include <limits>

#include "common/dsp/filters/filter_drive.h"

namespace orvane::dsp {

struct TriPoleFilter {
  float sample_rate = 48000.0f;  // Hz, fixed when built
  float cutoff = 20000.0f;       // Hz
  float resonance = 0.7f;        // feedback amount (the synth passes 0.01..10)
  float drive = 0.0f;            // shaper amount; also the output divisor max(1 + 4·drive, 1)
  std::array<float, 3> stage{};  // outputs of the three one-pole stages
  float g = 0.0f;                // one-pole coefficient t/(1 + t), t = tan(π·r)
  float k = 0.0f;                // 4·resonance
  FilterSubtype subtype = FilterSubtype::Clean;

  float feedback_limit = 0.0f;  // ½·((2 − g)/g)³, the largest loop gain used

  // Cache that leaves every result bit for bit unchanged: the settings the
  // coefficients were computed from (no tan for an unchanged retarget).
  FilterCoefficientKey coef_key;
};

// A fresh record at the sample rate: defaults, zero stages, g = k = 0.
TriPoleFilter tripole_new(float sample_rate);

// t = tan(π·r) with r = cutoff / sample_rate clamped to [0.0001, 0.4999];
// g = t/(1 + t); k = 4·resonance; feedback_limit = ½·((2 − g)/g)³.
void tripole_set_params(TriPoleFilter& f);

// Zeroes the stages; coefficients and settings stay.
void tripole_reset(TriPoleFilter& f);

// One sample through shaper, stages and output divisor.
float tripole_process(TriPoleFilter& f, float x);

}  // namespace orvane::dsp
