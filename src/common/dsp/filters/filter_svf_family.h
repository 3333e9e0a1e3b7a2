// The trapezoidal state-variable family: kind 6 (`TrapezoidalSvf`) of the
// shared Filter, types "SVF LP" .. "SVF Hi Shf" (23..31). One linear
// zero-delay-feedback state-variable core (trapezoidal integration); the
// stored type picks the output on every sample, so a change between these
// nine types keeps state and coefficients. The input passes the drive shaper
// first and the output is divided by max(1 + 4·drive, 1).
//
// What the Filter front end calls, and when:
//   - trapezoidal_svf_new(type, sample_rate) when a Filter of a type 23..31 is
//     built; then it copies the carried fields (cutoff, resonance, gain_db from
//     the kinds that have it, drive, subtype).
//   - trapezoidal_svf_set_params(f) from filter_set_params: g, k, a1, a2, a3
//     come from the stored cutoff, resonance and sample_rate (the call's
//     cutoff, Q and ramp length are not read), at once, without smoothing.
//     Until the first call the coefficients are 0 (LP and BP give 0, Hi Shf
//     gives A·u, the others u).
//   - trapezoidal_svf_reset(f) from filter_reset: ic1eq and ic2eq become 0.
//   - A type change to another of 23..31: write filter_type only.
//   - svf_process(f, x) (or its other name trapezoidal_svf_process) from
//     filter_process, once per sample.
//   drive, gain_db, subtype and filter_type act on the next sample; cutoff
//   and resonance only through trapezoidal_svf_set_params.
//
// Threads: one owner thread; no locks, no allocation.
#pragma once

#include "common/dsp/filters/filter_tuning.h"

#include <limits>

#include "common/dsp/filters/filter_drive.h"
#include "common/dsp/filters/filter_types.h"

namespace orvane::dsp {

struct TrapezoidalSvfFilter {
  float sample_rate = 48000.0f;  // Hz, fixed when built
  float cutoff = 20000.0f;       // Hz
  float resonance = 0.7f;        // Q, floored at 0.1 in set_params
  float gain_db = 0.0f;          // bell and shelves: their level change is A = 10^(gain_db/40)
  float drive = 0.0f;            // shaper amount; also the output divisor max(1 + 4·drive, 1)
  float ic1eq = 0.0f;            // first integrator state
  float ic2eq = 0.0f;            // second integrator state
  float g = 0.0f;                // tan(π·r)
  float k = 0.0f;                // 1/Q
  float a1 = 0.0f;               // 1/(1 + g·(g + k))
  float a2 = 0.0f;               // g·a1
  float a3 = 0.0f;               // g·a2
  // 23..31 pick the output; any other value gives the low-pass output.
  FilterTypeCode filter_type = FilterTypeCode::SvfLp;
  FilterSubtype subtype = FilterSubtype::Clean;

  // Caches that leave every result bit for bit unchanged: the settings the
  // coefficients were computed from (a per-sample set_params with unchanged
  // settings calls no tan), and A for the last gain_db (no pow per sample).
  FilterCoefficientKey coef_key;
  float gain_cache_db = 0.0f;
  float gain_cache_linear = 1.0f;  // 10^(0/40) is exactly 1
};

// A fresh record of the type at the sample rate: defaults, zero state and
// coefficients.
TrapezoidalSvfFilter trapezoidal_svf_new(FilterTypeCode type, float sample_rate);

// g = tan(π·r) with r = cutoff / sample_rate clamped to [0.0001, 0.4999];
// k = 1/max(resonance, 0.1); a1 = 1/(1 + g·(g + k)); a2 = g·a1; a3 = g·a2.
void trapezoidal_svf_set_params(TrapezoidalSvfFilter& f);

// Zeroes ic1eq and ic2eq; coefficients and settings stay.
void trapezoidal_svf_reset(TrapezoidalSvfFilter& f);

// One sample through shaper, core, type output and output divisor.
float svf_process(TrapezoidalSvfFilter& f, float x);
inline float trapezoidal_svf_process(TrapezoidalSvfFilter& f, float x) { return svf_process(f, x); }

}  // namespace orvane::dsp
