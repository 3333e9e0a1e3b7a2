// The delay's audio object, built at every activation: one feedback line per
// channel, long enough for 5 s and for the longest note division at the
// slowest tempo the delay follows (12 s), and the glide between delay times.
//
// Each block: the host's parameter events, the editor's pending events back
// to the host, the delay time (milliseconds, or quarter notes x 60 / tempo
// from the host's transport, 120 BPM without one) clamped to the line, then
// per sample and channel: the line's output y at the delay time, the line
// takes input + Feedback x y, and the output is the dry/wet blend.
//
// Glide: a new delay time is reached by a 20 ms crossfade from the old read
// position to the new one (no pitch sweep, no click); a time that arrives
// during a crossfade waits for it to end. Feedback and Dry/Wet ramp over
// 10 ms. Non-finite input samples enter as silence.
//
// Real time: nothing here allocates, frees, locks or makes a system call
// after construction: no block is longer than activation announced
// (the plug-in wrapper cuts longer host blocks into pieces).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "clap/process.h"
#include "plugins/delay/shared_state.h"
#include "common/dsp/delay_ring.h"
#include "common/dsp/linear_ramp.h"
#include "common/framework/host_channels.h"

namespace orvane::delay {

struct DelayProcessor {
  DelayProcessor(const DelayShared& shared, double sample_rate, uint32_t max_frames);

  double sample_rate;
  size_t longest;  // the longest delay, samples
  std::array<dsp::DelayRing, 2> lines;
  std::array<std::vector<float>, 2> input;  // the block's input, read before any output is written
  // The read position: `current`, or a crossfade from it to `next`; `latest`
  // is the newest target, taken up when a crossfade ends.
  size_t current = 1;
  size_t next = 1;
  size_t latest = 1;
  bool fading = false;
  float fade = 0.0f;
  float fade_step;
  dsp::LinearRamp feedback;
  dsp::LinearRamp mix;
};

std::unique_ptr<DelayProcessor> delay_new_processor(const DelayShared& shared, double sample_rate, uint32_t max_frames);

// The delay in samples that the values and the transport give at a sample
// rate, between 1 and `longest`.
size_t delay_time_samples(const ParamStore& params, const clap_event_transport_t* transport, double sample_rate,
                          size_t longest);

void process_block(DelayProcessor& proc, DelayShared& shared, const clap::Process& process);

// The renderer under process_block: one or two channels of finite input
// (not aliasing out) at the settled time and ramps.
void delay_render(DelayProcessor& proc, const float* const* in, float* const* out, uint32_t channels, uint32_t frames);

// The host's reset: both lines silent, the glide ended at its target.
void delay_reset(DelayProcessor& proc);

}  // namespace orvane::delay
