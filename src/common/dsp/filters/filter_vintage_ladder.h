// The vintage ladder: kind 5 (`VintageLadder`) of the shared Filter, type
// "Vintage Ldr" (22). A four-stage transistor ladder after Huovilainen's
// non-linear model, with his cutoff-tuning and resonance-compensation
// polynomials, run twice per sample on the same input and averaged over half
// a sample at the output. Every signal is scaled by T = 1/70 before a tanh, so
// the ladder is near linear well below ±70.
//
// What the Filter front end calls, and when:
//   - vintage_ladder_new(sample_rate) when a Filter of type 22 is built; then
//     it copies the carried fields (cutoff, resonance, drive, subtype, and
//     feedback_drive from the other ladder kind only). The fresh record is
//     ready: it filters at 20000 Hz without any further call.
//   - Nothing from filter_set_params: this kind derives its coefficients from
//     the stored cutoff and resonance on every sample. vintage_ladder_set_params
//     exists as a no-op for a uniform dispatch.
//   - vintage_ladder_reset(f) from filter_reset: stage, stage_tanh and
//     last_output become 0.
//   - vintage_ladder_process(f, x) from filter_process, once per sample.
//   Owners write cutoff, resonance, drive and subtype directly; all act on
//   the next sample. feedback_drive is only carried between the two ladders.
//
// Threads: one owner thread; no locks, no allocation.
#pragma once

#include "common/dsp/filters/filter_tuning.h"

#include <array>
#include <limits>

#include "common/dsp/filters/filter_drive.h"

namespace orvane::dsp {

struct VintageLadderFilter {
  float sample_rate = 48000.0f;       // Hz, fixed when built
  float cutoff = 20000.0f;            // Hz; the ratio is clamped to [0.00001, 0.49] per sample
  float resonance = 0.0f;             // clamped to [0, 0.9925] per sample
  float drive = 0.0f;                 // shaper amount (no output compensation of its own)
  float feedback_drive = 0.0f;        // carried for type changes between the ladders; not read
  std::array<float, 4> stage{};       // outputs of the four stages
  std::array<float, 3> stage_tanh{};  // tanh(T·stage[i]), i = 0..2, as the last pass left them
  float last_output = 0.0f;           // output of the previous sample, the feedback source
  FilterSubtype subtype = FilterSubtype::Clean;

  // Cache that leaves every result bit for bit unchanged: the per-sample
  // coefficients (tune and the resonance gain) with the settings they came
  // from, so a static cutoff and resonance cost no exp per sample.
  FilterCoefficientKey coef_key;
  float tune = 0.0f;
  float resonance_gain = 0.0f;  // 4·r·acr
};

// A fresh record at the sample rate with the defaults and zero state.
VintageLadderFilter vintage_ladder_new(float sample_rate);

// Does nothing: the kind reads cutoff and resonance on every sample.
inline void vintage_ladder_set_params(VintageLadderFilter&) {}

// Zeroes stage, stage_tanh and last_output; settings stay.
void vintage_ladder_reset(VintageLadderFilter& f);

// One sample (two ladder passes); returns the new last_output.
float vintage_ladder_process(VintageLadderFilter& f, float x);

}  // namespace orvane::dsp
