// Per-channel front end of loudness metering after ITU-R BS.1770: the
// K-weighting pre-filter (a high-shelf stage, then a high-pass stage), the
// square of its output, and two sliding windows of squares with running sums:
// 400 ms (momentary loudness) and 3 s (short-term loudness). The VU meter
// keeps one per channel and computes the loudness values and the gated
// integrated loudness from the windows' mean squares.
//
// Threads and allocation: construction allocates both rings (a failed
// allocation is fatal) and belongs off the audio thread; k_weight(), reset()
// and the readers never allocate, lock or make a system call. A meter is
// built for one sample rate; a new rate means a new meter. It belongs to one
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace orvane::dsp {

// One direct-form-I step of a stage held in T (one channel, or channels side
// by side in vector lanes): y = (((b0·x + b1·x1) + b2·x2) − a2·y2) − a1·y1,
// then the state shifts, y ending in y1. The last output's term comes last:
// everything before it is known a step early, so the recursion waits on one
// multiply and one subtraction a sample. Every form of the stage steps
// through here, so all round alike. Arguments go by reference, so that no
// vector type crosses a call by value.
template <class T>
[[gnu::always_inline]] inline void direct_form_step(const T& x, const T& b0, const T& b1, const T& b2, const T& a1,
                                                    const T& a2, T& x1, T& x2, T& y1, T& y2) {
  const T y = (((b0 * x + b1 * x1) + b2 * x2) - a2 * y2) - a1 * y1;
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
}

// One direct-form-I biquad: coefficients (a0 normalised to 1) and state.
struct LufsBiquad {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

  double step(double x) {
    direct_form_step(x, b0, b1, b2, a1, a2, x1, x2, y1, y2);
    return y1;
  }
  void clear_state() { x1 = x2 = y1 = y2 = 0.0; }
};

// A sliding window of squared samples with its running sum.
//
// The sum is updated by the difference of the entering and leaving squares
// (old = ring[position]; sum = (q − old) + sum), and so carries rounding
// residue: after a loud passage and silence it is a small value, possibly
// below 0. To keep that residue (and any overflow) from living forever, each
// time the position wraps to 0 the sum is replaced by the sum of the squares
// written during the pass that just ended, which are exactly the ring's
// contents; during the first pass the two are the same number.
class LufsWindow {
 public:
  explicit LufsWindow(size_t length);

  size_t length() const { return ring_.size(); }
  size_t position() const { return position_; }
  // Squares written so far, capped at length().
  size_t count() const { return count_; }
  double sum() const { return sum_; }
  std::span<const double> ring() const { return ring_; }

  // sum / count, and 0 while nothing has been written. Until the ring has
  // filled, it covers only the squares written so far.
  double mean_square() const { return count_ == 0 ? 0.0 : sum_ / static_cast<double>(count_); }

  void push(double q) {
    const double old = ring_[position_];
    ring_[position_] = q;
    sum_ = (q - old) + sum_;
    pass_sum_ = pass_sum_ + q;
    if (++position_ == ring_.size()) {
      position_ = 0;
      sum_ = pass_sum_;
      pass_sum_ = 0.0;
    }
    if (count_ < ring_.size()) ++count_;
  }

  void reset();

 private:
  friend class LufsMeter;  // its pair feed keeps a window's fields in registers over a stretch

  std::vector<double> ring_;
  size_t position_ = 0;
  size_t count_ = 0;
  double sum_ = 0.0;
  double pass_sum_ = 0.0;  // squares written since the position last wrapped
};

class LufsMeter {
 public:
  // Rings of max(R(0.4·fs), 1) and max(R(3·fs), 1) squares (R rounds halves
  // away from zero and saturates, NaN and negatives giving 0) and the
  // K-weighting coefficients for fs; zero filter state. fs in Hz.
  explicit LufsMeter(double fs);

  // Copies would allocate; meters move.
  LufsMeter(const LufsMeter&) = delete;
  LufsMeter& operator=(const LufsMeter&) = delete;
  LufsMeter(LufsMeter&&) noexcept = default;
  LufsMeter& operator=(LufsMeter&&) noexcept = default;

  // One sample through the shelf and the high-pass stage; the square of the
  // output goes into the momentary window, then the short-term window.
  //
  // A sample that is not finite, or an output whose square is not (a filter
  // that has blown up), would stay in the recursive filter state forever: the
  // filter state is then cleared and a square of 0 is pushed, so the meter
  // reads the rest of the signal as if the bad sample had been silence.
  void k_weight(double x) {
    double q = high_pass_.step(shelf_.step(x));
    q = q * q;
    if (!(q <= kMaxFinite)) {
      shelf_.clear_state();
      high_pass_.clear_state();
      q = 0.0;
    }
    momentary_.push(q);
    short_term_.push(q);
  }

  // k_weight(l[i]) on `left` and k_weight(r[i]) on `right` for i = 0..n-1,
  // the two channels' filters side by side in vector lanes: the same
  // arithmetic per channel, so the same bits as the calls one by one. With
  // AVX2, stable filters and finite samples, both stages of both channels
  // share one four-lane vector, the high-pass stage two samples behind the
  // shelf, so their recursions overlap.
  // With `squares` (two sums, left then right), each channel's raw samples'
  // squares are added to its sum in sample order (sum = sum + x * x in f64),
  // riding on the filters' pass, which waits on their recursion anyway.
  static void k_weight_pair(LufsMeter& left, LufsMeter& right, const float* l, const float* r, size_t n,
                            double* squares = nullptr);
  const LufsWindow& momentary() const { return momentary_; }
  const LufsWindow& short_term() const { return short_term_; }
  const LufsBiquad& shelf() const { return shelf_; }
  const LufsBiquad& high_pass() const { return high_pass_; }

  // Filter state, rings, positions, counts and sums back to zero.
  void reset();

 private:
  static constexpr double kMaxFinite = std::numeric_limits<double>::max();

  LufsWindow momentary_;
  LufsWindow short_term_;
  LufsBiquad shelf_;
  LufsBiquad high_pass_;
  // AVX2, and both stages' poles inside the unit circle (true for any rate
  // above about 3.4 kHz), where finite samples always give finite squares:
  // the pair feed may then take its four-lane form.
  bool wide_;

  // The pair feed in every other case: one channel after the other where the
  // windows are not in step, else both in the lanes of a pair.
  static void narrow_pair(LufsMeter& left, LufsMeter& right, const float* l, const float* r, size_t n, double* squares);
  // The pair feed's four-lane form (lufs.cpp), for two wide meters whose
  // windows are in step and finite samples; adds the raw squares to raw[0]
  // and raw[1].
  __attribute__((target("avx2"))) static void wide_pair(LufsMeter& left, LufsMeter& right, const float* l,
                                                        const float* r, size_t n, double* raw);
};

// The free-function forms of the interface.
inline LufsMeter lufs_meter_new(double fs) { return LufsMeter(fs); }
inline void lufs_k_weight(LufsMeter& meter, double x) { meter.k_weight(x); }

}  // namespace orvane::dsp
