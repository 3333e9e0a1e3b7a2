// The flanger engine: per channel a fractional delay line read at a delay
// that an LFO sweeps between Min Depth and Min Depth + Depth, the delayed
// signal mixed with the dry one, and optional feedback from the line's output
// back into its input.
//
// LFO: one phase counter, a cycle being 2^31 steps (kept with 32 further
// fractional bits, so slow rates keep their period exactly), advanced at
// every sample by Rate or, in tempo mode, by one cycle per Time Fraction of a
// 4/4 bar at Tempo (the host transport's tempo with Tempo Sync when the host
// gives one). The left channel (or the only one) reads it as it is, the right
// channel "Phase Diff L/R" further on, each through its own shape and period
// choice (Part of the cycle: Full, First half, Last half). "Initial Phase" is
// where the counter starts after a reset or a "Reset Phase".
//
// Delay of a channel: base + range · curve(position), base = Min Depth,
// range = Depth (both glide across each block); with LFO "Off" it rests at
// base + range. Around the cycle's wrap, where shapes like Logarithmic or the
// half periods jump, a second read half a cycle away is crossfaded in: over
// "Crossfade" % of the cycle centred on the wrap, the weight of the first
// read falls to 0 at the wrap (linear, or square roots of the linear weights
// for constant power).
//
// Per sample and channel (x the input times Input Gain):
//   f = line read at (delay + Feedback Delay) before this sample's write,
//       at least one sample back; drive-shaped when Feedback Drive > 0;
//   line input = x + (Feedback On ? ±Feedback Gain · f : 0)  (Feedback Phase)
//   wet = ±line read at delay  (Signal Phase)
//   out = Output Gain · ((1 − Dry/Wet) · x + Dry/Wet · wet)
// The feedback read weighs its two crossfaded reads linearly, so the loop gain
// never exceeds Feedback Gain < 1. With Mid/Side and two channels, the lines
// carry (L + R) / 2 and (L − R) / 2 and the output is decoded back.
//
// Real time: the lines are sized at construction for the longest delay any
// setting reaches (Min Depth + Depth + Feedback Delay at their maxima) and
// every read is clamped to them; process_block neither allocates nor frees:
// no block is longer than activation announced
// (the plug-in wrapper cuts longer host blocks into pieces).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "clap/process.h"
#include "common/dsp/delay_line.h"
#include "common/framework/block_beat.h"
#include "common/framework/param_store.h"
#include "common/framework/redraw_slot.h"
#include "plugins/flanger/lfo_curve.h"
#include "plugins/flanger/params.h"
#include "plugins/plugin_common.h"

namespace orvane::flanger {

inline constexpr float kSilenceDb = -90.0f;
inline constexpr uint64_t kCycle = uint64_t{1} << 63;  // one LFO cycle in phase units

// The instance's record shared by the host callbacks, the process body and an
// editor. The channel count and levels are written by whichever thread
// changes them (the audio thread for levels) and read without a lock. The
// editor's meter timer reads the levels whenever they moved, thirty times a
// second at most, so silence costs the window nothing and noise does not
// rebuild it at every frame.
struct FlangerShared {
  ParamStore params{param_table()};
  std::atomic<uint32_t> channel_count{2};
  // 20·log10 of the block's largest absolute sample, -90 for silence; the
  // right values stay at -90 in mono.
  std::array<std::atomic<float>, 2> input_peak_db{kSilenceDb, kSilenceDb};
  std::array<std::atomic<float>, 2> output_peak_db{kSilenceDb, kSilenceDb};
  RedrawSlot redraw;  // the newest editor window's refresh flag (no block raises it)
  BlockBeat blocks;   // moves with every block that left levels here
};

// The channel count "Stereo" stands for: 2 when on, else 1.
uint32_t channel_count_of(const ParamStore& params);

// After a host value: the channel count follows "Stereo" and the host is asked
// to rescan its ports when it changed.
void flanger_after_host_value(FlangerShared& shared, uint32_t id, bool changed);

// After a state or preset load: the same for whatever "Stereo" now holds.
void flanger_after_load(FlangerShared& shared);

// The LFO's phase steps per sample at a rate in Hz.
uint64_t phase_increment(double rate_hz, double sample_rate);

// The LFO rate the parameters ask for: Rate, or in tempo mode one cycle per
// Time Fraction bars of four beats at Tempo (or at `transport_bpm` with Tempo
// Sync when the host gives a tempo).
double lfo_rate_hz(const ParamStore& params, const double* transport_bpm);

struct FlangerProcessor {
  FlangerProcessor(double sample_rate, uint32_t max_frames, double initial_phase_degrees);

  double sample_rate;
  std::array<dsp::DelayLine, 2> lines;
  uint64_t phase = 0;          // within [0, kCycle)
  uint64_t initial_phase = 0;  // "Initial Phase" as of the last block
  GainGlide base;              // samples
  GainGlide range;             // samples
  GainGlide input_gain;
  GainGlide output_gain;
  GainGlide mix;
  std::array<std::vector<float>, 2> scratch;
  // Per channel, the block's LFO curves: the first read's at every sample,
  // and where a crossfade is set, the second read's and the weights of both
  // reads (wet, then feedback). max_frames each.
  struct Sweeps {
    std::vector<float> curve_a, curve_b, weight_a, weight_b, linear_a, linear_b;
  };
  std::array<Sweeps, 2> sweeps;
};

// Built at activation with the "Initial Phase" of that moment.
std::unique_ptr<FlangerProcessor> new_processor(double sample_rate, uint32_t max_frames, double initial_phase_degrees);

// The host's reset: both lines silent, the phase at "Initial Phase", the
// glides started afresh.
void reset_processor(FlangerProcessor& proc);

void process_block(FlangerProcessor& proc, FlangerShared& shared, const clap::Process& process);

}  // namespace orvane::flanger
