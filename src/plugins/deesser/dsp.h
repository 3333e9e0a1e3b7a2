// The de-esser's sibilance detector, sample by sample in double precision on
// a left and a right channel.
//
// Per sample and channel it keeps the last n samples (n from Sharpness, 2 to
// 40), forms products of successive differences (how sharply the waveform
// bends), and multiplies those bends across the window into a sense that is
// large only when every second-order difference is large: dense high
// frequencies such as sibilants. The sense sets a target ratio (bounded by
// Intensity's gain) that the running ratio approaches at 0.1 / n per update,
// up to a ceiling from Depth. The part of the sample above a one-pole low-pass
// (coefficient Filter) is divided by the ratio; the low-passed part passes.
// Two sets of ratio and low-pass (phases A and B) take turns sample by
// sample. Each output gets a dither near the last bit of a 32-bit float, from
// a 32-bit xorshift generator per channel seeded at random.
//
// Threads and allocation: built and reset where the processor is (activation
// on the main thread, reset on the audio thread); process() allocates
// nothing and takes no lock.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace orvane::deesser {

// One block's settings; the four numbers within [0, 1].
struct DeesserParams {
  double intensity = 0.5;
  double sharpness = 0.5;
  double depth = 0.5;
  double filter = 0.5;
  bool monitor = false;
};

inline constexpr uint32_t kMaxWindow = 40;

struct DeesserChannel {
  // After each shift entries 0 and 1 hold the newest sample, entry j (1..n)
  // the sample from j - 1 samples earlier.
  std::array<double, kMaxWindow + 1> samples{};
  // Products of successive differences of `samples`.
  std::array<double, kMaxWindow + 1> slopes{};
  // The window the slopes were last computed for (0: none yet). While the
  // window stays, entries 3..n-1 of a sample's slopes are the previous
  // sample's entries 2..n-2, one place on, so only entries 1 and 2 need
  // computing.
  uint32_t slopes_window = 0;
  double ratio_a = 1.0;
  double ratio_b = 1.0;
  double lowpass_a = 0.0;
  double lowpass_b = 0.0;
  uint32_t noise = 0;  // the dither generator's state
};

struct DeesserDsp {
  double sample_rate = 48000.0;
  std::array<DeesserChannel, 2> channels;  // left, right
  bool flip = true;                        // true: this sample uses phase A

  // Processes min(left.size(), right.size()) samples of both in place.
  void process(std::span<float> left, std::span<float> right, const DeesserParams& params);
  // The same, shifting both histories of every channel every sample: the
  // plain form process() is measured and checked against, with identical
  // results and state.
  void process_shifting(std::span<float> left, std::span<float> right, const DeesserParams& params);

 private:
  void run(std::span<float> left, std::span<float> right, const DeesserParams& params, bool use_rings);
};

// Defaults (48 kHz, histories zero, ratios 1, low-passes 0, phase A) with two
// fresh noise states from the calling thread's generator, left first.
DeesserDsp new_dsp_defaults();

// The host's reset: every field back to new_dsp_defaults() except the sample
// rate, so the noise states are drawn afresh.
void reset_detector(DeesserDsp& dsp);

// The window length for a Sharpness value: round(sharpness * 40), halves
// away from zero, at least 2 (and at most 40).
uint32_t window_length(double sharpness);

}  // namespace orvane::deesser
