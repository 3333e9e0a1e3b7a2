// The comb kinds: kind 1 (`Comb`) of the shared Filter, serving Comb+ and
// Comb-. A feedback comb whose delay line is one period of the cutoff
// (sample_rate / cutoff samples, fractional delays read by linear
// interpolation), with feedback 0.95·resonance held to [0, 0.999]. The input
// passes the drive shaper; the output is scaled by gain_db and divided by
// max(4·drive + 1, 1). Comb+ adds the delayed sample and resonates at the
// multiples of the cutoff; Comb- subtracts it.
//
// The line holds L = floor(0.05·sample_rate) + 1 samples (20 Hz and up),
// allocated by comb_new only (the shared Filter may also hand a comb a line
// with more room, reserved for a higher rate; the comb uses its first L);
// copying a CombFilter copies the line (and so allocates), which belongs off
// the audio thread like construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/dsp/filters/filter_drive.h"
#include "common/dsp/filters/filter_tuning.h"
#include "common/dsp/filters/filter_types.h"
#include "common/dsp/zeroed_buffer.h"

namespace orvane::dsp {

struct CombFilter {
  FreshLine buffer;        // the delay line, L samples, holding the comb's output before gain
  size_t write_index = 0;  // slot that receives the next output; always below L
  float sample_rate = 48000.0f;
  float cutoff = 1000.0f;  // Hz, as last written by the owner; read by retyping only
  float resonance = 0.5f;  // as last written by the owner; read by retyping only
  float gain_db = 0.0f;
  float drive = 0.0f;
  float last_output = 0.0f;     // the last sample written to the line
  float delay = 0.0f;           // current delay in samples, ramped
  float delay_fraction = 0.0f;  // current fractional part, ramped on its own
  float feedback = 0.0f;        // current feedback gain, ramped
  float delay_step = 0.0f;
  float fraction_step = 0.0f;
  float feedback_step = 0.0f;
  uint64_t ramp_left = 0;  // samples the steps still run; then the values hold
  FilterSubtype subtype = FilterSubtype::Clean;
  FilterTypeCode filter_type = FilterTypeCode::CombPlus;  // Comb- subtracts; anything else adds

  float feedback_target = 0.0f;  // the last finite feedback target
  DecibelGainCache<20> output_gain;
};

// L for a sample rate: floor(0.05·sample_rate) + 1, at least 1 (a negative
// or NaN product counts as 0).
size_t comb_line_length(float sample_rate);

// A record of the type at the sample rate with a zero-filled line.
CombFilter comb_new(FilterTypeCode type, float sample_rate);

// Targets and steps (target − current)/max(samples, 1):
//   delay D = sample_rate / c, with c the cutoff held below Nyquist
//     (at most 0.4999·sample_rate); a cutoff ≤ 0 or not finite counts as that
//     highest cutoff, the shortest delay. A D the line cannot hold (L or more
//     samples) becomes the longest delay it holds, L samples (whole part
//     L − 1, fraction 1).
//   fraction D − trunc(D);
//   feedback min(max(0.95·resonance, 0), 0.999); a NaN resonance keeps the
//     previous target.
void comb_set_params(CombFilter& f, uint64_t samples, float cutoff, float resonance);

// Zero-fills the line, write_index and last_output to 0; ramps stay.
void comb_reset(CombFilter& f);

// One sample. The read positions always stay inside the line: the whole part
// of a ramped delay is held to L − 1, the fraction to [0, 1] and the
// feedback to [0, 0.999], so a ramp run past its target neither reads
// outside the line nor makes the loop unstable.
float comb_process(CombFilter& f, float x);

}  // namespace orvane::dsp
