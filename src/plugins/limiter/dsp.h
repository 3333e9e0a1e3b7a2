// The lookahead peak limiter's signal path, two channels: an input gain, a
// peak detector (the sample's magnitude or its true peak at 2, 4 or 8 times
// oversampling), a reduction window written into a ring of future gains for
// every peak above the ceiling, gain smoothing in dB with attack and release
// ballistics, linking of the two channels, a delay that brings the audio to
// its gains, a final clamp at the ceiling, makeup back to full scale and an
// output volume.
//
// Timing: a window written while sample t is detected starts at ring slot t
// with its deepest point. Without true peak that slot is read in the sample
// whose output carries input sample t; with it, in the sample that carries
// t - 8, which makes up for the meter's interpolation delay. Lookahead delays
// the audio and the ring read alike (the latency is lookahead + 8 samples) and
// leaves each window where it falls relative to its peak: reduction begins at
// the peak, and the clamp catches what the ballistics have not reached yet.
//
// Reduction: the gain due at a ring slot is 1 minus the largest window value
// over the windows that cover it. Rather than writing every window whole
// (up to one period of 65.4 Hz per detected peak), each channel keeps the
// windows that can still decide a slot: a window at least as deep, as long
// and with a floor as low as an earlier one, starting later, gives at least
// its value at every later slot, so the earlier one is dropped when the later
// one comes into force. Windows wait in a queue until the read reaches their
// first slot; a slot reads only the windows kept, and skips a window as soon
// as a value already found is at least its depth. On noise a handful are
// kept; the cost no longer grows with the window length.
//
// Threads and allocation: LimiterDsp is built on the main thread (activation)
// and then used by the audio thread only. limiter_process and limiter_reset
// allocate nothing, lock nothing and make no system call; a change of the
// true-peak factor replaces the meters in place (their tap tables are shared
// and built once per process).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/dsp/lookahead.h"
#include "common/dsp/analysis/true_peak.h"

namespace orvane::limiter {

// The parameter values the DSP reads each block, unconverted.
struct LimiterSettings {
  double gain_db = 0.0;
  double ceiling_db = 0.0;
  double lookahead_ms = 1.0;
  double attack_ms = 1.0;
  double release_ms = 250.0;
  double link_transients_pct = 100.0;
  double link_release_pct = 100.0;
  double output_db = 0.0;
  double window_pct = 25.0;
  double true_peak = 0.0;  // 0..3: off, 2x, 4x, 8x
};

// One channel's detector and gain state; its delay line and gain ring live in
// the shared LookaheadWindows.
struct LimiterChannel {
  dsp::TruePeakMeter true_peak{1};
  double gain_level_db = 0.0;  // the smoothed gain applied, 0 or below
  double gain_step_db = 0.0;   // the level's change in the last sample
};

// What one block's windows look like.
struct WindowShape {
  uint64_t window_len;  // the Window setting's share of window_max
  uint64_t window_max;  // the longest window, one period of 65.4 Hz
  double release_rate;  // dB per sample
  double depth_floor;   // window values below this are not written
};

// One reduction window: its first slot (counted in samples since the last
// reset), its depth 1 - gain, its length and the depth floor of the block
// that wrote it.
struct ReductionWindow {
  uint64_t start = 0;
  double depth = 0.0;
  double last = 1.0;  // length - 1
  uint64_t count = 0;
  double floor = 0.0;
};

// One channel's windows: those detected but not yet reached by the read, and
// those in force, oldest first; two rings of N entries.
struct ReductionWindows {
  std::vector<ReductionWindow> pending;
  uint64_t pending_head = 0;
  uint64_t pending_tail = 0;
  std::vector<ReductionWindow> active;
  uint64_t active_head = 0;
  uint64_t active_tail = 0;
};

// What a block makes of its settings before its first sample: gains,
// rates and lengths. Kept with the settings they came from, so that a block
// whose settings are those of the one before computes no power, exponential
// or logarithm of its own.
struct LimiterDerived {
  LimiterSettings from;
  bool valid = false;
  double gain_in = 1.0;
  double ceiling = 1.0;
  float makeup = 1.0f;
  float out_volume = 1.0f;
  uint32_t lookahead = 0;
  double link_transients = 1.0;
  double link_release = 1.0;
  uint64_t window_len = 0;
  double release_rate = 0.0;
  double attack_rate = 0.0;
  double depth_floor = 0.0;
};

struct LimiterDsp {
  // Rings sized for max(sample_rate, 1).
  explicit LimiterDsp(double sample_rate);

  double sample_rate() const { return rings.sample_rate; }

  dsp::LookaheadWindows rings;
  std::array<LimiterChannel, 2> channels;
  uint32_t oversampling = 1;  // the true-peak factor in use: 1, 2, 4 or 8
  // The deepest reduction of each channel in the last block, 0..60 dB.
  std::array<float, 2> gain_reduction_db{};
  // How far behind the write position the last block read the gain rings.
  uint64_t read_back = 0;
  std::array<ReductionWindows, 2> windows;
  uint64_t samples_written = 0;  // since the last reset
  uint64_t next_unread = 0;      // slots before it have been read
  LimiterDerived derived;
};

// The window shape: 4097 values falling from 1 at the peak to 0,
// (0.5 - 0.5 cos(pi (4096 - i) / 4096))^1.5 = cos^3(pi i / 8192). Built once.
const std::array<double, 4097>& reduction_window_table();

// The lookahead in samples: round(max(fs, 1) * clamp(ms, 0, 20) / 1000),
// halves away from zero. The latency is this plus 8.
uint32_t lookahead_samples(double sample_rate, double lookahead_ms);
inline constexpr uint32_t kFixedDelay = 8;

// Moves a channel's gain in dB one sample toward `target`: the step changes
// by at most half a rate per sample and stays within [-fall, rise], and the
// level never passes the target (it lands on it instead). Updates
// gain_step_db and returns the new level; the caller stores the level.
// fall and rise must make non-empty intervals (rise >= -fall): fatal if not.
double limit_gain_step(LimiterChannel& channel, double target, double fall, double rise);

// How many slots a window spans: long enough for the release to recover the
// reduction, the whole window for overshoots of 50 % and more, at least the
// Window setting's share and 2, at most window_max.
uint64_t reduction_window_count(const WindowShape& shape, double reduction_db, double overshoot);

// The window value (the shape scaled by `depth`) at slot `i` of a window of
// count = last + 1 slots, interpolated in reduction_window_table().
double reduction_window_value(uint64_t i, double last, double depth);

// Writes one window into a gain ring from write_pos on: min of what is there
// and 1 - v, v the shape scaled by the depth 1 - gain, until v drops under
// the depth floor. reduction_db = -20 log10(gain); overshoot = how far the
// peak passed the ceiling, as a fraction of it.
void write_reduction_window(std::span<double> gain_ring, uint64_t write_pos, uint64_t ring_mask,
                            const WindowShape& shape, double gain, double reduction_db, double overshoot);

// Limits min(left.size(), right.size()) samples of both buffers in place.
// A mono caller passes a copy of its channel as the right one.
void limiter_process(LimiterDsp& dsp, std::span<float> left, std::span<float> right, const LimiterSettings& settings);

// The same limiter writing every window whole into the gain rings, one slot
// at a time, and running the ballistics on every sample (the fast form skips
// them while no reduction is due and both levels rest at 0 dB): the plain
// form the faster one is measured and checked against.
// Results are identical; do not mix the two on one LimiterDsp between resets.
void limiter_process_ring(LimiterDsp& dsp, std::span<float> left, std::span<float> right,
                          const LimiterSettings& settings);

// Back to silence: write position 0, delay lines zero, gain rings 1.0, meter
// histories and gain states cleared, readings 0. Sizes and the true-peak
// factor stay.
void limiter_reset(LimiterDsp& dsp);

}  // namespace orvane::limiter
