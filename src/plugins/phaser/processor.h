// The phaser engine: per channel a chain of "Stages" second-order all-pass
// sections of the shared DSP library, all tuned to one centre frequency that
// a sine LFO sweeps, and the input added to the chain's output.
//
// Sweep: the centre is 100 Hz · 100^p, p = Manual + Depth · LFO held to
// [0, 1], so p 0, 0.5 and 1 put it at 100 Hz, 1 kHz and 10 kHz; every
// section has Q 0.5 (each is a matched pair of first-order all-passes).
// Where the chain turns the phase by an odd multiple of 180° the sum cancels:
// each section adds one notch.
//
// Per sample and channel: u = x + Feedback · z, y = chain(u), out = (x + y) / 2,
// where z is the chain's output one sample back or, with "Feedback Delay On",
// "Delay Time (ms)" back (at least one sample) through a fractional delay
// line. The feedback is below 1 and the chain passes every frequency at unit
// gain, so the loop is stable at every setting.
//
// The LFO and the section coefficients move at a control rate of one step
// per 16 samples; the coefficients ramp linearly between steps. Both channels
// sweep together.
//
// Real time: everything is built at construction; process_block neither
// allocates nor frees: no block is longer than activation announced
// (the plug-in wrapper cuts longer host blocks into pieces).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "clap/process.h"
#include "common/dsp/delay_line.h"
#include "common/dsp/filters/filter_allpass.h"
#include "common/dsp/osc/lfo.h"
#include "common/framework/param_store.h"
#include "plugins/phaser/params.h"
#include "plugins/plugin_common.h"

namespace orvane::phaser {

inline constexpr uint32_t kMaxStages = 12;
inline constexpr uint32_t kControlInterval = 16;  // samples per LFO step
inline constexpr float kSectionQ = 0.5f;
inline constexpr float kLowestCentreHz = 100.0f;
inline constexpr float kSweepRatio = 100.0f;  // highest centre over lowest
inline constexpr double kMaxDelayMs = 20.0;

struct PhaserShared {
  ParamStore params{param_table()};
  RedrawSlot redraw;
};

// The centre frequency of the sections for a sweep position (held to [0, 1]).
float centre_frequency(float position);

struct PhaserProcessor {
  PhaserProcessor(double sample_rate, uint32_t max_frames);

  double sample_rate;
  std::array<std::array<dsp::AllpassFilter, kMaxStages>, 2> sections;
  std::array<dsp::DelayLine, 2> feedback_lines;  // the chain's output, for the delayed feedback
  std::array<float, 2> last_output{};            // the chain's output one sample back
  dsp::Lfo lfo;                                  // stepped at the control rate
  uint32_t control_left = 0;
  uint32_t stages = 0;  // sections in use at the last control step; 0 after a reset
  std::array<std::vector<float>, 2> scratch;
};

std::unique_ptr<PhaserProcessor> new_processor(double sample_rate, uint32_t max_frames);

// The host's reset: every section's state, the last outputs, the control
// count and the stage count zeroed, both delay lines silent, the LFO back to
// its start.
void reset_processor(PhaserProcessor& proc);

void process_block(PhaserProcessor& proc, PhaserShared& shared, const clap::Process& process);

// The host's tail: how long the loop rings, to -90 dB, after the input ends,
// at the lowest centre the sweep reaches (the slowest sections). The chain
// of n sections (a 2n-fold pole at the centre's angular frequency w) rings
// for about (4n + 12) / w; each trip around the feedback loop takes the
// feedback delay plus the chain's delay (at most 4n / w, its delay at the
// lowest frequencies) and loses |Feedback|. A steady input can fill the loop's
// resonance to 1 / (1 - |Feedback|) of its level, so the ring falls from
// there: (90 dB + that gain) / (-20 log10 |Feedback|) trips. An upper bound
// for any input.
uint32_t tail_samples(const ParamStore& params, double sample_rate);

}  // namespace orvane::phaser
