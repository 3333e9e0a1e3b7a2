// Loudness of a channel pair after ITU-R BS.1770: momentary (400 ms),
// short-term (3 s) and gated integrated loudness, with the channels combined
// by their mean (a signal on both channels reads like that signal on one
// channel of a mono measurement; a full-scale 997 Hz sine on both reads
// -3.01 LUFS).
//
// The integrated reading covers everything fed since construction or the
// last reset, however long: the gating blocks (400 ms, one every 100 ms) are
// not kept one by one but counted in a fine histogram of block loudness that
// also sums each bin's powers. Both gates then cost a few steps of a binary
// indexed tree per block, and memory stays what construction allocated. The
// absolute gate (-70 LUFS) is exact; of the relative gate only blocks within
// one bin (0.01 dB) of its threshold are decided together, by their bin's
// mean power, so the reading stays within a few thousandths of a LU of a
// two-pass gating over the stored blocks.
//
// Threads and allocation: construction allocates (main thread, at
// activation); feed, reset and the readers allocate nothing, lock nothing and
// make no system call. One owner.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/dsp/analysis/lufs.h"

namespace orvane::vumeter {

// The integrated loudness of a sequence of gating-block powers (mean squares
// of the channel mean), gated as BS.1770 gates: blocks below -70 LUFS are
// dropped, then blocks more than 10 dB below the mean power of the rest.
class LoudnessGate {
 public:
  // The power of a block of -70 LUFS: 10^((-70 + 0.691) / 10).
  static constexpr double kAbsoluteGate = 1.172465304582298e-7;
  static constexpr double kBinDb = 0.01;
  // Bins from the absolute gate up to 110 dB above it; louder blocks share
  // the top bin (their powers still count in full).
  static constexpr size_t kBins = 11000;

  LoudnessGate();

  // One block's power. Blocks below the absolute gate (and NaN) change nothing.
  void add(double power);
  // LUFS; negative infinity while no block passes both gates.
  double integrated() const;
  // Blocks that passed the absolute gate.
  uint64_t blocks() const { return count_; }
  void clear();

 private:
  static size_t bin_of(double power);
  // Sums of bins [0, end).
  double power_below(size_t end) const;
  uint64_t count_below(size_t end) const;

  // Binary indexed trees over the bins, 1-based: entry i covers the bins
  // (i - lowbit(i), i].
  std::vector<double> power_tree_;
  std::vector<uint64_t> count_tree_;
  double power_ = 0.0;  // every block past the absolute gate
  uint64_t count_ = 0;
};

// 10 log10(z) - 0.691 for z > 0, else negative infinity.
double loudness_of_power(double z);

// A channel pair's loudness meters and its gating.
class StereoLoudness {
 public:
  explicit StereoLoudness(double sample_rate);

  // Feeds min(left.size(), right.size()) samples. With `squares` (two
  // sums, left then right), each channel's squares of the fed samples are
  // added to its sum in sample order, in f64.
  void feed(std::span<const float> left, std::span<const float> right, double* squares = nullptr) {
    // Most blocks end before the next gating-block boundary: one stretch.
    const size_t n = std::min(left.size(), right.size());
    if (n < countdown_) {
      dsp::LufsMeter::k_weight_pair(left_, right_, left.data(), right.data(), n, squares);
      countdown_ -= n;
      return;
    }
    feed_across(left.data(), right.data(), n, squares);
  }

  // LUFS; negative infinity while the windows hold no power.
  double momentary() const { return loudness_of_power(momentary_power()); }
  double short_term() const { return loudness_of_power(short_term_power()); }
  // The mean squares of the channel mean those are taken of.
  double momentary_power() const {
    return (left_.momentary().mean_square() + right_.momentary().mean_square()) * half_;
  }
  double short_term_power() const {
    return (left_.short_term().mean_square() + right_.short_term().mean_square()) * half_;
  }
  // The gated reading, updated whenever a gating block ends.
  double integrated() const { return integrated_; }

  // Meters, gating and the block clock back to their start.
  void reset();

  uint64_t block_step() const { return block_step_; }
  const LoudnessGate& gate() const { return gate_; }

 private:
  dsp::LufsMeter left_;
  dsp::LufsMeter right_;
  LoudnessGate gate_;
  // feed() for n samples that reach at least one gating-block boundary.
  void feed_across(const float* left, const float* right, size_t n, double* squares);

  // 0.5, the channel mean's factor (the same bits as dividing by 2), read
  // from this object rather than from the module's constants: the process
  // call reads it every block, and a page of constants it touches for nothing
  // else costs a walk after a host's clock call has emptied the TLB.
  double half_ = 0.5;
  uint64_t block_step_;  // samples per 100 ms, at least 1
  uint64_t countdown_;   // samples to the next block boundary
  double integrated_;
};

}  // namespace orvane::vumeter
