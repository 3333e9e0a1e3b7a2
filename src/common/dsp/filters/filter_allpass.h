// The all-pass kind: kind 2 (`Allpass`) of the shared Filter, the only kind
// of the type Allpass. One second-order all-pass section in direct form I,
// H(z) = (a2 + a1·z⁻¹ + z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²), unit gain at every
// frequency, phase −180° at the cutoff. The input passes the drive shaper;
// the output is divided by max(4·drive + 1, 1). The outputs the section
// keeps for its recursion pass the state limit (filter_tuning.h), which
// bends only values far above any normal level.
//
// Threads: one owner thread; no locks, no allocation.
#pragma once

#include <cstdint>
#include <limits>
#include <span>

#include "common/dsp/filters/filter_drive.h"
#include "common/dsp/filters/filter_tuning.h"

namespace orvane::dsp {

struct AllpassFilter {
  float sample_rate = 48000.0f;
  float cutoff = 1000.0f;  // Hz, as last written by the owner; read by retyping only
  float resonance = 0.7f;  // Q, as last written by the owner; read by retyping only
  float drive = 0.0f;
  float x1 = 0.0f, x2 = 0.0f;            // shaped inputs
  float y1 = 0.0f, y2 = 0.0f;            // section outputs before the divisor
  float a1 = 0.0f, a2 = 0.0f;            // current coefficients; zero makes a two-sample delay
  float a1_step = 0.0f, a2_step = 0.0f;  // added on each sample of the ramp
  uint64_t ramp_left = 0;                // samples of the ramp still to run; then the coefficients hold
  FilterSubtype subtype = FilterSubtype::Clean;

  // Caches: the last finite targets and the settings they came from.
  float a1_target = 0.0f, a2_target = 0.0f;
  float target_rate = std::numeric_limits<float>::quiet_NaN();
  float target_cutoff = std::numeric_limits<float>::quiet_NaN();
  float target_resonance = std::numeric_limits<float>::quiet_NaN();
};

AllpassFilter allpass_new(float sample_rate);

// Targets a1 = −2·cos(w0)/(1 + α), a2 = (1 − α)/(1 + α), with w0 = 2π·r
// (r clamped to [0.0001, 0.4999]) and α = sin(w0)/(2·max(q, 0.1)), and steps
// (target − current)/max(samples, 1) over a ramp of max(samples, 1) samples,
// after which the coefficients hold. Stores no cutoff or Q. Targets that are
// not finite are skipped: the previous ones stand (reset keeps coefficients,
// so a NaN there would never leave).
void allpass_set_params(AllpassFilter& f, uint64_t samples, float cutoff, float resonance);

// Zeroes the history; coefficients, steps and the ramp stay.
void allpass_reset(AllpassFilter& f);

float allpass_process(AllpassFilter& f, float x);

// allpass_process over every sample of `x` in place, with the same results;
// a section without drive skips the shaper and the divisor (both identities
// then), which makes long cascades much cheaper.
void allpass_process_run(AllpassFilter& f, std::span<float> x);

}  // namespace orvane::dsp
