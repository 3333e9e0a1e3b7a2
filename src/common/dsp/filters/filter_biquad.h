// The biquad kinds: kind 3 (`Biquad`) of the shared Filter, serving LP 12,
// HP 12, BP 12, Lo Shelf, Hi Shelf, Bell and Notch 12. One second-order
// section in direct form I with the Audio EQ Cookbook coefficients, divided
// by a0, moved toward new targets in equal per-sample steps over the ramp
// length of the last biquad_set_params and held there; the input passes
// the drive shaper and the output is divided by max(4·drive + 1, 1). The
// outputs the section keeps for its recursion pass the state limit
// (filter_tuning.h): it bends only values far above any normal level, so
// abrupt coefficient moves at a high Q cannot make the section grow without
// bound.
//
// Threads: one owner thread; no locks, no allocation.
#pragma once

#include <cstdint>
#include <limits>

#include "common/dsp/filters/filter_drive.h"
#include "common/dsp/filters/filter_tuning.h"
#include "common/dsp/filters/filter_types.h"

namespace orvane::dsp {

struct BiquadFilter {
  float sample_rate = 48000.0f;  // Hz
  float cutoff = 20000.0f;       // Hz, as last given to biquad_set_params, unclamped
  float resonance = 0.7f;        // Q, as last given to biquad_set_params, unclamped
  float gain_db = 0.0f;          // shelves and bell; takes effect at the next biquad_set_params
  float drive = 0.0f;
  // Current coefficients, normalised by a0; the new record is the identity.
  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
  float b0_step = 0.0f, b1_step = 0.0f, b2_step = 0.0f, a1_step = 0.0f, a2_step = 0.0f;
  uint64_t ramp_left = 0;  // samples of the ramp still to run
  // History: shaped inputs and outputs before the divisor.
  float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
  FilterTypeCode filter_type = FilterTypeCode::Lp12;  // 15..21; any other value targets the identity
  FilterSubtype subtype = FilterSubtype::Clean;

  // Caches: the last finite targets and the settings they came from, so a
  // retarget to unchanged settings calls no cos, sin or pow.
  float b0_target = 1.0f, b1_target = 0.0f, b2_target = 0.0f, a1_target = 0.0f, a2_target = 0.0f;
  float target_rate = std::numeric_limits<float>::quiet_NaN();
  float target_cutoff = std::numeric_limits<float>::quiet_NaN();
  float target_resonance = std::numeric_limits<float>::quiet_NaN();
  float target_gain_db = std::numeric_limits<float>::quiet_NaN();
  FilterTypeCode target_type = FilterTypeCode::Off;
};

// The identity record at the sample rate, of the type given.
BiquadFilter biquad_new(FilterTypeCode type, float sample_rate);

// Stores cutoff and q, computes the five normalised targets for filter_type
// from them, sample_rate and gain_db (w0 = 2π·r with r clamped to
// [0.0001, 0.4999], Q floored at 0.1, A = 10^(gain_db/40)), and installs the
// steps (target − current)/max(samples, 1) over a ramp of max(samples, 1)
// samples, after which the coefficients hold. A set of targets with a value
// that is not finite is skipped as a whole: the previous targets stand, so a
// NaN never reaches the coefficients (which reset keeps).
void biquad_set_params(BiquadFilter& f, uint64_t samples, float cutoff, float q);

// Zeroes the history; coefficients, steps, the ramp and settings stay.
void biquad_reset(BiquadFilter& f);

// One sample: add the steps while the ramp runs, shape, run the section, divide by the drive
// divisor.
float biquad_process(BiquadFilter& f, float x);

}  // namespace orvane::dsp
