// The stereo processor's audio object, built at every activation.
//
// Each channel is cut into three bands at X1 and X2 by fourth-order
// Linkwitz-Riley crossovers with all-pass compensation, so the bands add up
// flat. Per band, with the sections that are on:
//   Delay: one channel is delayed against the other by (v - 50) / 50 x
//     Strength ms (above 50 the right one, below the left one; 50 none).
//   Gain: the band's side signal (L - R) / 2 is scaled by v / 50 x Boost
//     (50 unchanged, 0 mono, 100 double); its mid signal is left alone.
// Solo keeps only the soloed bands (when any is). Character then works on the
// summed side signal: a decorrelated copy of it (three short all-passes,
// high-passed at the Focus frequency, 100 Hz to 12.8 kHz) is added for
// Density above 0.5 and taken away below it, in proportion to the distance
// from 0.5 and to Amount; Density 0.5 leaves the side signal untouched. Only
// the side signal is ever changed, so a mono input stays mono. Monitor gives
// the stereo result, its mid (both channels) or its side (both channels), and
// Volume is the output gain. A section that is off passes its signal
// untouched.
//
// Real time: delay lines are sized for 20 ms at activation; process allocates
// nothing. Gains ramp over 10 ms and delays glide, so automation never clicks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "clap/process.h"
#include "common/dsp/filters/crossover.h"
#include "common/dsp/delay_ring.h"
#include "common/dsp/linear_ramp.h"
#include "common/framework/host_channels.h"
#include "plugins/stereo/shared_state.h"

namespace orvane::stereo {

inline constexpr uint32_t kBands = 3;
inline constexpr uint32_t kDecorrelators = 3;

struct StereoProcessor {
  StereoProcessor(const StereoShared& shared, double sample_rate, uint32_t max_frames);

  double sample_rate;
  std::array<dsp::LinkwitzRileySplitter, 2> splitter;
  float split_low = 0.0f, split_high = 0.0f;  // the splits the coefficients were made for

  // Delay section: per band and channel a line and its gliding delay.
  std::array<std::array<dsp::DelayRing, 2>, kBands> band_line;
  std::array<std::array<float, 2>, kBands> delay{};         // samples
  std::array<std::array<float, 2>, kBands> delay_target{};  // samples
  float delay_glide = 0.05f;

  // Gain section: per-band side gains.
  std::array<dsp::LinearRamp, kBands> side_gain;

  // Character: decorrelating all-passes on the side signal and the focus
  // high-pass.
  std::array<dsp::DelayRing, kDecorrelators> decorrelator;
  std::array<size_t, kDecorrelators> decorrelator_length{};
  float focus_coeff = 0.0f;
  float focus_low = 0.0f;     // the high-pass's low-pass memory
  dsp::LinearRamp character;  // signed amount of the decorrelated copy

  dsp::LinearRamp volume;  // linear gain
};

std::unique_ptr<StereoProcessor> stereo_new_processor(const StereoShared& shared, double sample_rate,
                                                      uint32_t max_frames);

// One block of two channels (in may alias out) with the given values and switches.
void stereo_render(StereoProcessor& proc, const ParamStore& params, const SectionSwitches& sections,
                   const float* const* in, float* const* out, uint32_t frames);

void process_block(StereoProcessor& proc, StereoShared& shared, const clap::Process& process);

// Every line and filter memory cleared; glides end at their targets.
void reset_processor(StereoProcessor& proc);

}  // namespace orvane::stereo
