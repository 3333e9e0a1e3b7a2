#include "common/dsp/analysis/lufs.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "common/base/fatal.h"
#include "common/base/numeric.h"

namespace orvane::dsp {
namespace {

// max(R(ms·fs/1000), 1): R rounds halves away from zero and saturates, so a
// negative or NaN rate gives 0, which the maximum lifts to 1.
size_t window_length(double ms, double fs) {
  return std::max<size_t>(saturating_round<size_t>(ms * fs / 1000.0), 1);
}

std::vector<double> zero_ring(size_t length) {
  try {
    return std::vector<double>(length, 0.0);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  fatal("loudness meter: cannot allocate a window ring");
}

// The high-shelf stage of the K-weighting filter (about +4 dB above about
// 1.68 kHz); 5284.078578647624 is π times the shelf frequency.
LufsBiquad shelf_for(double fs) {
  const double k = std::tan(5284.078578647624 / fs);
  const double q = 0.7071752369554193;
  const double vh = 1.5848647011308556;
  const double vb = 1.2587209302328275;
  const double a0 = 1.0 + k / q + k * k;
  LufsBiquad f;
  f.b0 = (vh + vb * k / q + k * k) / a0;
  f.b1 = 2.0 * (k * k - vh) / a0;
  f.b2 = (vh - vb * k / q + k * k) / a0;
  f.a1 = 2.0 * (k * k - 1.0) / a0;
  f.a2 = (1.0 - k / q + k * k) / a0;
  return f;
}

// The high-pass stage (about 38.1 Hz); 119.80611514566837 is π times its
// frequency. Its numerator stays 1, −2, 1, not divided by a0: the stage has
// the passband gain of the reference filter, slightly above 1.
LufsBiquad high_pass_for(double fs) {
  const double k = std::tan(119.80611514566837 / fs);
  const double q = 0.5003270373253953;
  const double a0 = 1.0 + k / q + k * k;
  LufsBiquad f;
  f.b0 = 1.0;
  f.b1 = -2.0;
  f.b2 = 1.0;
  f.a1 = 2.0 * (k * k - 1.0) / a0;
  f.a2 = (1.0 - k / q + k * k) / a0;
  return f;
}

}  // namespace

LufsWindow::LufsWindow(size_t length) : ring_(zero_ring(length)) {}

void LufsWindow::reset() {
  std::fill(ring_.begin(), ring_.end(), 0.0);
  position_ = 0;
  count_ = 0;
  sum_ = 0.0;
  pass_sum_ = 0.0;
}

LufsMeter::LufsMeter(double fs)
    : momentary_(window_length(400.0, fs)),
      short_term_(window_length(3000.0, fs)),
      shelf_(shelf_for(fs)),
      high_pass_(high_pass_for(fs)) {}

namespace {

// Two channels' values in the lanes of one SSE2 register (part of the x86-64
// baseline); lane-wise arithmetic rounds each operation as the scalar code.
using Pair = double __attribute__((vector_size(16)));

struct PairBiquad {
  Pair b0, b1, b2, a1, a2, x1, x2, y1, y2;
  PairBiquad(const LufsBiquad& l, const LufsBiquad& r)
      : b0{l.b0, r.b0}, b1{l.b1, r.b1}, b2{l.b2, r.b2}, a1{l.a1, r.a1}, a2{l.a2, r.a2},
        x1{l.x1, r.x1}, x2{l.x2, r.x2}, y1{l.y1, r.y1}, y2{l.y2, r.y2} {}
  Pair step(Pair x) {
    const Pair y = (((b0 * x + b1 * x1) + b2 * x2) - a1 * y1) - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  void clear_lane(int lane) { x1[lane] = x2[lane] = y1[lane] = y2[lane] = 0.0; }
  void store(LufsBiquad& l, LufsBiquad& r) const {
    l.x1 = x1[0], l.x2 = x2[0], l.y1 = y1[0], l.y2 = y2[0];
    r.x1 = x1[1], r.x2 = x2[1], r.y1 = y1[1], r.y2 = y2[1];
  }
};

}  // namespace

void LufsMeter::k_weight_pair(LufsMeter& left, LufsMeter& right, const float* l, const float* r, size_t n,
                              double* squares) {
  // Windows of different lengths or positions (meters of two rates, or one
  // reset alone) cannot share a stretch: each channel on its own.
  if (left.momentary_.ring_.size() != right.momentary_.ring_.size() ||
      left.short_term_.ring_.size() != right.short_term_.ring_.size() ||
      left.momentary_.position_ != right.momentary_.position_ ||
      left.short_term_.position_ != right.short_term_.position_) {
    for (size_t i = 0; i < n; ++i) {
      left.k_weight(l[i]);
      right.k_weight(r[i]);
      if (squares != nullptr) {
        const double xl = static_cast<double>(l[i]), xr = static_cast<double>(r[i]);
        squares[0] = squares[0] + xl * xl;
        squares[1] = squares[1] + xr * xr;
      }
    }
    return;
  }
  Pair raw = {0.0, 0.0};
  if (squares != nullptr) raw = Pair{squares[0], squares[1]};
  PairBiquad shelf(left.shelf_, right.shelf_);
  PairBiquad high_pass(left.high_pass_, right.high_pass_);
  // Over each stretch the positions, sums and pass sums stay in locals, both
  // channels' side by side in vector lanes, with push()'s operations in its
  // order: the same bits as push() per window and sample.
  LufsWindow* const windows[2][2] = {{&left.momentary_, &right.momentary_}, {&left.short_term_, &right.short_term_}};
  size_t i = 0;
  while (i < n) {
    // Up to the next wrap of either window (both channels' windows of a kind
    // have the same length and position), or the end.
    const LufsWindow& ml = left.momentary_;
    const LufsWindow& sl = left.short_term_;
    const size_t m = std::min({n - i, ml.ring_.size() - ml.position_, sl.ring_.size() - sl.position_});
    double* mring_l = left.momentary_.ring_.data() + ml.position_;
    double* mring_r = right.momentary_.ring_.data() + ml.position_;
    double* sring_l = left.short_term_.ring_.data() + sl.position_;
    double* sring_r = right.short_term_.ring_.data() + sl.position_;
    Pair msum = {left.momentary_.sum_, right.momentary_.sum_};
    Pair mpass = {left.momentary_.pass_sum_, right.momentary_.pass_sum_};
    Pair ssum = {left.short_term_.sum_, right.short_term_.sum_};
    Pair spass = {left.short_term_.pass_sum_, right.short_term_.pass_sum_};
    for (size_t j = 0; j < m; ++j) {
      const Pair x = {static_cast<double>(l[i + j]), static_cast<double>(r[i + j])};
      raw = raw + x * x;
      const Pair y = high_pass.step(shelf.step(x));
      Pair q = y * y;
      // As k_weight: a channel whose square is not finite clears its filters
      // and pushes 0.
      if (!(q[0] <= kMaxFinite && q[1] <= kMaxFinite)) [[unlikely]] {
        for (int lane = 0; lane < 2; ++lane) {
          if (!(q[lane] <= kMaxFinite)) {
            shelf.clear_lane(lane);
            high_pass.clear_lane(lane);
            q[lane] = 0.0;
          }
        }
      }
      // As LufsWindow::push, the momentary window first.
      const Pair mold = {mring_l[j], mring_r[j]};
      mring_l[j] = q[0];
      mring_r[j] = q[1];
      msum = (q - mold) + msum;
      mpass = mpass + q;
      const Pair sold = {sring_l[j], sring_r[j]};
      sring_l[j] = q[0];
      sring_r[j] = q[1];
      ssum = (q - sold) + ssum;
      spass = spass + q;
    }
    const Pair sums[2] = {msum, ssum};
    const Pair passes[2] = {mpass, spass};
    for (int kind = 0; kind < 2; ++kind) {
      for (int lane = 0; lane < 2; ++lane) {
        LufsWindow& w = *windows[kind][lane];
        w.sum_ = sums[kind][lane];
        w.pass_sum_ = passes[kind][lane];
        w.position_ += m;
        if (w.position_ == w.ring_.size()) {
          w.position_ = 0;
          w.sum_ = w.pass_sum_;
          w.pass_sum_ = 0.0;
        }
        w.count_ = std::min(w.count_ + m, w.ring_.size());
      }
    }
    i += m;
  }
  shelf.store(left.shelf_, right.shelf_);
  high_pass.store(left.high_pass_, right.high_pass_);
  if (squares != nullptr) {
    squares[0] = raw[0];
    squares[1] = raw[1];
  }
}

void LufsMeter::reset() {
  momentary_.reset();
  short_term_.reset();
  shelf_.clear_state();
  high_pass_.clear_state();
}

}  // namespace orvane::dsp
