// The YIN pitch detector (de Cheveigné and Kawahara, 2002) over a fixed
// window, for monophonic input: the difference function of the window
// against itself at every lag below half the window, its cumulative-mean
// normalisation, the first dip below an absolute threshold and a parabolic
// refinement of that dip's lag.
//
// The difference function comes from correlations computed with FFTW real
// transforms over work buffers of window + padding samples (the padding,
// at least half the window, keeps the circular correlation free of
// wrap-around for the lags used):
//
//   d(τ) = Σ_{j<W/2} (x_j − x_{j+τ})² = E(0) + E(τ) − 2·r(τ),
//   E(τ) = Σ_{j<W/2} x_{j+τ}²,  r(τ) = Σ_{j<W/2} x_j·x_{j+τ},
//
// which costs three transforms instead of the W²/4 products of the direct
// sum (yin_difference_direct, kept as the reference).
//
// Threads and allocation: build (and destroy) off the audio thread: the
// constructor plans every transform and allocates every buffer. pitch()
// allocates nothing, takes no lock and makes no system call. One detector
// belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orvane::dsp {

struct YinPitch {
  double frequency_hz;
  double clarity;  // 1 − the normalised difference at the chosen lag, in [0, 1]
};

class YinDetector {
 public:
  // window: samples per query (even, at least 4); padding: at least
  // window / 2. Planning or allocation failure is fatal.
  YinDetector(uint32_t window, uint32_t padding);
  ~YinDetector();
  YinDetector(const YinDetector&) = delete;
  YinDetector& operator=(const YinDetector&) = delete;

  uint32_t window() const { return window_; }
  uint32_t work_size() const { return size_; }

  // The pitch of exactly window() samples (a span of another length answers
  // nothing): nothing when their sum of squares is below power_threshold or
  // when no lag's normalised difference dips below 1 − clarity_threshold.
  std::optional<YinPitch> pitch(std::span<const double> x, uint32_t sample_rate, double power_threshold,
                                double clarity_threshold);

  // The difference function d(τ) for τ below window / 2 of the last query
  // that got as far as computing it.
  std::span<const double> difference() const { return {diff_.data(), diff_.size()}; }

 private:
  struct Plans;
  uint32_t window_;
  uint32_t size_;
  std::unique_ptr<Plans> plans_;
  std::vector<double> diff_;
  std::vector<double> normalised_;
  std::vector<double> prefix_;  // running sums of squares
};

// d(τ) for τ below half the window, summed directly (the reference for the
// detector's transform route, and its cost baseline).
void yin_difference_direct(std::span<const double> x, std::span<double> out);

}  // namespace orvane::dsp
