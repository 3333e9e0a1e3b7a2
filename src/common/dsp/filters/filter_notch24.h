// The 24 dB notch: kind 9 (`Notch24`) of the shared Filter, type "Notch 24"
// (48). Two identical Audio EQ Cookbook notch biquads in series, each in
// direct form I; the input passes the drive shaper first, with no further
// output compensation. The outputs each section keeps for its recursion pass
// the state limit (filter_tuning.h), which bends only values far above any
// normal level.
//
// What the Filter front end calls, and when:
//   - notch24_new(sample_rate) when a Filter of type 48 is built; then it
//     copies the carried fields (cutoff, resonance, subtype; never drive,
//     which stays 0 after a type change). Both sections start as the identity,
//     so a fresh filter passes the shaped input unchanged.
//   - notch24_set_params(f) from filter_set_params: both sections get the
//     coefficients of the stored cutoff, resonance and sample_rate (the
//     call's cutoff, Q and ramp length are not read), at once, without
//     smoothing; their memories stay.
//   - notch24_reset(f) from filter_reset: the eight memories become 0.
//   - notch24_process(f, x) from filter_process, once per sample.
//   drive and subtype act on the next sample; cutoff and resonance only
//   through notch24_set_params.
//
// Threads: one owner thread; no locks, no allocation.
#pragma once

#include "common/dsp/filters/filter_tuning.h"

#include <limits>

#include "common/dsp/filters/filter_drive.h"

namespace orvane::dsp {

// One notch biquad: coefficients normalised so that a0 = 1, then the last
// two inputs and outputs.
struct Notch24Section {
  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
  float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};

struct Notch24Filter {
  float sample_rate = 48000.0f;  // Hz, fixed when built
  float cutoff = 20000.0f;       // notch frequency, Hz; the ratio is clamped to [0.0001, 0.4999]
  float resonance = 0.7f;        // Q of each section, floored at 0.01
  float drive = 0.0f;            // shaper amount
  Notch24Section first;
  Notch24Section second;  // always the same coefficients as first
  FilterSubtype subtype = FilterSubtype::Clean;

  // Cache that leaves every result bit for bit unchanged: the settings the
  // coefficients were computed from (no sin or cos for an unchanged retarget).
  FilterCoefficientKey coef_key;
};

// A fresh record at the sample rate: defaults, identity sections.
Notch24Filter notch24_new(float sample_rate);

// w0 = 2π·r with r = cutoff / sample_rate clamped to [0.0001, 0.4999] (a
// notch above Nyquist would fold back, and the cookbook formulas lose their
// meaning there); Q = max(resonance, 0.01); alpha = sin(w0)/(2·Q);
// b0 = b2 = 1/(1 + alpha); b1 = a1 = −2·cos(w0)/(1 + alpha);
// a2 = (1 − alpha)/(1 + alpha) (computed as 2·b0 − 1, which keeps the DC
// and Nyquist gains of the rounded coefficients at exactly 1), for both
// sections.
void notch24_set_params(Notch24Filter& f);

// Zeroes x1, x2, y1, y2 of both sections; coefficients and settings stay.
void notch24_reset(Notch24Filter& f);

// One sample through shaper and both sections.
float notch24_process(Notch24Filter& f, float x);

}  // namespace orvane::dsp
