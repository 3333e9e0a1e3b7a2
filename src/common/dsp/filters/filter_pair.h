// Retuning filters that come in left/right pairs sharing one cutoff and one
// Q: the low-cut and high-cut setters of the window and sample-and-hold noise
// oscillators, and the per-sample update of a synthesizer voice's stereo
// filter stage. Every retune writes the new values into the filter's own
// fields first and then runs filter_set_params with a ramp of 1 sample, so
// both the kinds that read their fields and those that take the arguments
// see the new values from the next sample on, without smoothing.
//
// Who calls what, and when:
//   - The synthesizer's parameter step calls the four cut setters
//     (window_osc_set_lowcut/highcut, sh_noise_set_lowcut/highcut) when it
//     applies WindowLowcut, WindowHighcut, ShNoiseLowcut, ShNoiseHighcut. They
//     are templates over the oscillator record, which must have `lowcut` and
//     `highcut` (float Hz) and the filters `highpass_left`, `highpass_right`
//     (HP 12) and `lowpass_left`, `lowpass_right` (LP 12).
//   - A voice writes its modulated cutoff into each StereoFilterStage and then
//     calls voice_filter_update once per stereo frame.
//
// Threads: the audio thread that owns the records; no locks, no allocation.
#pragma once

#include <cstdint>

#include "common/dsp/filters/filter.h"

namespace orvane::dsp {

inline constexpr float kFilterPairMinCut = 20.0f;     // Hz
inline constexpr float kFilterPairMaxCut = 20000.0f;  // Hz
inline constexpr float kFilterPairCutQ = 0.7f;        // Q of every cut filter

// hz clamped to [20, 20000]; NaN gives 20.
float filter_pair_clamp_cut(float hz);

// Retunes one filter to cutoff c and Q q: a sample-and-hold filter gets c as
// its hold rate and nothing else (it keeps its held sample where the others
// keep their Q); every other kind gets c and q in its cutoff and resonance
// fields. Then filter_set_params(filter, 1, c, q).
void filter_retune(Filter& filter, float cutoff, float q);

// filter_retune of the left filter, then of the right one.
void filter_pair_retune(Filter& left, Filter& right, float cutoff, float q);

// The filter stage of a synthesizer voice (each voice keeps two).
struct StereoFilterStage {
  Filter left;              // filter of the left channel
  Filter right;             // filter of the right channel
  float cutoff = 20000.0f;  // requested Hz; clamped when used, never rewritten here
  float resonance = 0.7f;   // Q handed to both filters
  uint8_t mode = 0;         // two low bits 0: the stage is left out
};

struct StereoSample {
  float left = 0.0f;
  float right = 0.0f;
};

// One stereo frame through the stage. With mode & 3 == 0 the inputs come back
// bit for bit and neither filter moves; otherwise both filters are retuned to
// (cutoff clamped to [20, 20000], resonance) and run one sample each.
StereoSample voice_filter_update(StereoFilterStage& stage, float left, float right);

// The shared rule of the four cut setters: v = hz clamped to [20, 20000] is
// stored in `field`, then left and right are retuned to (v, 0.7).
void filter_pair_set_cut(float& field, Filter& left, Filter& right, float hz);

template <class Oscillator>
void window_osc_set_lowcut(Oscillator& osc, float hz) {
  filter_pair_set_cut(osc.lowcut, osc.highpass_left, osc.highpass_right, hz);
}
template <class Oscillator>
void window_osc_set_highcut(Oscillator& osc, float hz) {
  filter_pair_set_cut(osc.highcut, osc.lowpass_left, osc.lowpass_right, hz);
}
template <class Oscillator>
void sh_noise_set_lowcut(Oscillator& osc, float hz) {
  filter_pair_set_cut(osc.lowcut, osc.highpass_left, osc.highpass_right, hz);
}
template <class Oscillator>
void sh_noise_set_highcut(Oscillator& osc, float hz) {
  filter_pair_set_cut(osc.highcut, osc.lowpass_left, osc.lowpass_right, hz);
}

}  // namespace orvane::dsp
