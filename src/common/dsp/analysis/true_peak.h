// True-peak meter: estimates the peak of one channel between its samples by
// oversampling it with a bank of 16-tap windowed-sinc interpolators, one per
// sub-sample phase, and reporting for every input sample the largest absolute
// value among the interpolated points.
//
// The limiter builds one per channel with the factor of its "True Peak"
// setting (settings 0..3 give 1, 2, 4, 8); the VU meter builds four with
// factor 4.
//
// Threads and allocation: a meter belongs to one thread. Construction,
// copying, reset() and process() never allocate, lock or make a system call:
// the tap rows are built once per process into an immutable table that every
// meter of the same factor points at, so the limiter may replace its meters on
// the audio thread when its setting changes.
//
// Latency: for factors of 2 and more the estimate refers to the signal 8 to 9
// samples in the past (phase p of 0..F-1 estimates the point 8 + p/F samples
// before the newest input); with factor 1 the estimate is |x| with no delay.
// Callers that align the estimate with their own delay lines account for it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace orvane::dsp {

class TruePeakMeter {
 public:
  static constexpr uint32_t kTaps = 16;
  static constexpr uint32_t kMaxFactor = 8;

  // The factor a request gives: 8 above 7, 4 above 3, 1 below 2, otherwise 2.
  // So 0 and 1 give 1, 2 and 3 give 2, 4..7 give 4, 8 and more give 8.
  static constexpr uint32_t factor_for(uint32_t requested) {
    if (requested > 7) return 8;
    if (requested > 3) return 4;
    if (requested < 2) return 1;
    return 2;
  }

  // The most steps block_peak() interpolates at once on this processor: 16
  // with the AVX-512 foundation, 8 with AVX2, else 1.
  static uint32_t widest_steps();

  // A meter with factor_for(requested_factor), history all zero.
  explicit TruePeakMeter(uint32_t requested_factor = 1) : TruePeakMeter(requested_factor, widest_steps()) {}
  // The same, interpolating at most `most_steps` steps at once (16, 8 or 1;
  // min(most_steps, widest_steps()) is taken). Every width gives the same
  // bits: tests run each one the processor has.
  TruePeakMeter(uint32_t requested_factor, uint32_t most_steps);

  uint32_t factor() const { return factor_; }

  // Tap k (0 = applied to the newest sample) of the row of `phase`
  // (0..factor()-1). Rows have unit sum (to single-precision rounding) and
  // tap 0 of every row is zero.
  float tap(uint32_t phase, uint32_t k) const;

  // Feeds one sample and returns the peak estimate for this step: never
  // negative and never NaN. With factor 1 it is |x| (0 for a NaN sample).
  // Otherwise each phase sums tap·history in single precision in the order
  // k = 0..15 from 0, and the result is the largest |phase value|, phases
  // that are NaN being skipped; so a NaN sample makes the meter read 0 for the
  // 16 steps it spends in the history, and nothing of it remains after that.
  double process(float x);

  // Feeds every sample of `x` and returns the largest estimate of the steps,
  // and 0 for none: the same figure as the largest process() result, the
  // history left the same. Runs of samples whose history is too small to
  // exceed the largest estimate so far (see range_bound) are stored
  // without being interpolated. Where eight or sixteen steps are
  // interpolated at once (factors 2, 4 and 8), the group of sixteen steps with
  // the largest bound goes first, then every group whose bound can still
  // pass the peak it gave; on finite samples the zero tap is left out
  // (adding its zero product changes no sum). A block of at most 128
  // samples is interpolated whole, as bounding it would cost more.
  double block_peak(std::span<const float> x);

  // Feeds every sample of `x` and writes each step's estimate to `out` (the
  // first x.size() entries; out must hold them): the values process() would
  // return one by one, the history left the same. Interpolates eight steps
  // at once where the processor has the lanes.
  void estimates(std::span<const float> x, double* out);
  // Feeds every sample of `x` without estimating: the history as
  // block_peak() would leave it, for a meter whose reading nobody wants
  // for a while but whose next estimates must be right.
  void skip(std::span<const float> x);
  // History back to zeros and position to 0; the factor stays.
  void reset();

 private:
  double wide_block_peak(std::span<const float> x);
  // The history as feeding a run that ends with the 16 samples at `last`
  // leaves it: those 16, oldest first, the next write at position 0.
  void keep_last(const float* last);
  // A bound on the estimate of every step whose samples (NaN aside) all lie
  // in [lo, hi]: a row gives the range's centre times its sum of taps plus
  // at most its sum of |tap| times the half-width, and the computed sums
  // stray from the exact ones by at most 17 roundings of the largest |sample|
  // times that sum. Infinite for infinite samples (so those steps are always
  // interpolated), and 0 only for a range of zeros.
  double range_bound(float hi, float lo) const;

  // Phase-interleaved rows: taps_[k * stride + p] is tap k of phase p (the
  // stride is 4 for factors 1 and 2, else the factor), so the phases of one
  // tap sit side by side and the per-phase sums run in vector lanes without
  // changing any phase's summation order.
  const float* taps_;
  uint32_t factor_;
  // The largest sum of |tap| over the rows and the largest |sum of taps| (1 to
  // rounding), each with a margin for rounding.
  double reach_;
  double gain_;
  // Factor 2, 4 or 8 with eight lanes or more: steps go eight at a time, and
  // block_peak's groups sixteen at a time with `sixteen_`.
  bool wide_;
  bool sixteen_;
  // Next write index, 0..15.
  uint32_t position_ = 0;
  // The 16-sample ring stored twice (index i and i + 16) so that the newest
  // 16 samples are always contiguous: newest at position_ + 16, oldest at
  // position_ + 1.
  std::array<float, 2 * kTaps> history_{};
};

// The free-function forms of the interface.
inline TruePeakMeter true_peak_new(uint32_t requested_factor) { return TruePeakMeter(requested_factor); }
inline double true_peak_process(TruePeakMeter& meter, float x) { return meter.process(x); }

}  // namespace orvane::dsp
