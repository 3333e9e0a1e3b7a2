#include "common/dsp/analysis/lufs.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "common/base/fatal.h"
#include "common/base/numeric.h"
#include "common/dsp/kernels.h"

namespace orvane::dsp {
namespace {

// max(R(ms·fs/1000), 1): R rounds halves away from zero and saturates, so a
// negative or NaN rate gives 0, which the maximum lifts to 1.
size_t window_length(double ms, double fs) { return std::max<size_t>(saturating_round<size_t>(ms * fs / 1000.0), 1); }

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

// Whether both poles of f lie inside the unit circle (the stability triangle
// of a second-order denominator 1 + a1/z + a2/z²).
bool stable(const LufsBiquad& f) { return std::fabs(f.a2) < 1.0 && std::fabs(f.a1) < 1.0 + f.a2; }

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
      high_pass_(high_pass_for(fs)),
      wide_(simd_level() != kSimdBaseline && simd_level() != kSimdSse41 && stable(shelf_) && stable(high_pass_)) {}

namespace {

// Two channels' values in the lanes of one SSE2 register (part of the x86-64
// baseline); lane-wise arithmetic rounds each operation as the scalar code.
using Pair = double __attribute__((vector_size(16)));

struct PairBiquad {
  Pair b0, b1, b2, a1, a2, x1, x2, y1, y2;
  PairBiquad(const LufsBiquad& l, const LufsBiquad& r)
      : b0{l.b0, r.b0},
        b1{l.b1, r.b1},
        b2{l.b2, r.b2},
        a1{l.a1, r.a1},
        a2{l.a2, r.a2},
        x1{l.x1, r.x1},
        x2{l.x2, r.x2},
        y1{l.y1, r.y1},
        y2{l.y2, r.y2} {}
  Pair step(Pair x) {
    direct_form_step(x, b0, b1, b2, a1, a2, x1, x2, y1, y2);
    return y1;
  }
  void clear_lane(int lane) { x1[lane] = x2[lane] = y1[lane] = y2[lane] = 0.0; }
  void store(LufsBiquad& l, LufsBiquad& r) const {
    l.x1 = x1[0], l.x2 = x2[0], l.y1 = y1[0], l.y2 = y2[0];
    r.x1 = x1[1], r.x2 = x2[1], r.y1 = y1[1], r.y2 = y2[1];
  }
};

// One stretch of both channels up to the next wrap of either window: its
// samples, its part of each ring (momentary, short-term; left, right) and
// where the windows keep their sums and pass sums (the same order), which
// the stretch's loop reads at its start and writes back at its end.
struct Stretch {
  const float* l;
  const float* r;
  size_t m;
  double* mring[2];
  double* sring[2];
  double* sums[2][2];
  double* passes[2][2];
};

constexpr double kMaxFinite = std::numeric_limits<double>::max();

// The stretch one sample after another, as k_weight and push() do it, the
// two channels in the lanes of a pair.
void narrow_stretch(Stretch& s, PairBiquad& shelf, PairBiquad& high_pass, Pair& raw) {
  Pair msum = {*s.sums[0][0], *s.sums[0][1]}, ssum = {*s.sums[1][0], *s.sums[1][1]};
  Pair mpass = {*s.passes[0][0], *s.passes[0][1]}, spass = {*s.passes[1][0], *s.passes[1][1]};
  for (size_t j = 0; j < s.m; ++j) {
    const Pair x = {static_cast<double>(s.l[j]), static_cast<double>(s.r[j])};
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
    const Pair mold = {s.mring[0][j], s.mring[1][j]};
    s.mring[0][j] = q[0];
    s.mring[1][j] = q[1];
    msum = (q - mold) + msum;
    mpass = mpass + q;
    const Pair sold = {s.sring[0][j], s.sring[1][j]};
    s.sring[0][j] = q[0];
    s.sring[1][j] = q[1];
    ssum = (q - sold) + ssum;
    spass = spass + q;
  }
  *s.sums[0][0] = msum[0], *s.sums[0][1] = msum[1], *s.sums[1][0] = ssum[0], *s.sums[1][1] = ssum[1];
  *s.passes[0][0] = mpass[0], *s.passes[0][1] = mpass[1], *s.passes[1][0] = spass[0], *s.passes[1][1] = spass[1];
}

// Whether every sample of both channels is finite: x - x is +0 for every
// finite x and NaN for an infinity or a NaN. No constant is loaded from
// memory (a page of the module's constants costs a walk per block after a
// host's clock call has emptied the TLB).
__attribute__((target("avx2"))) bool all_finite(const float* l, const float* r, size_t n) {
  const __m256 zero = _mm256_setzero_ps();
  __m256 ok = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 a = _mm256_loadu_ps(l + i), b = _mm256_loadu_ps(r + i);
    // Ordered compares: NaN fails.
    ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_sub_ps(a, a), zero, _CMP_EQ_OQ));
    ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_sub_ps(b, b), zero, _CMP_EQ_OQ));
  }
  bool all = _mm256_movemask_ps(ok) == 0xff;
  for (; i < n; ++i) all = all && l[i] - l[i] == 0.0f && r[i] - r[i] == 0.0f;
  return all;
}

// Four doubles: both stages of both channels side by side.
using Quad = double __attribute__((vector_size(32)));

#define ORVANE_WIDE __attribute__((target("avx2"), always_inline)) inline

ORVANE_WIDE Quad quad(Pair lo, Pair hi) { return Quad{lo[0], lo[1], hi[0], hi[1]}; }
ORVANE_WIDE Pair low(Quad v) { return Pair{v[0], v[1]}; }

// Field f of the four stages (shelf left, shelf right, high-pass left,
// high-pass right), one to a lane, read straight from them, and back.
ORVANE_WIDE Quad gather(const LufsBiquad& sl, const LufsBiquad& sr, const LufsBiquad& hl, const LufsBiquad& hr,
                        double LufsBiquad::*f) {
  return Quad{sl.*f, sr.*f, hl.*f, hr.*f};
}
ORVANE_WIDE void scatter(LufsBiquad& sl, LufsBiquad& sr, LufsBiquad& hl, LufsBiquad& hr, double LufsBiquad::*f,
                         Quad v) {
  sl.*f = v[0], sr.*f = v[1], hl.*f = v[2], hr.*f = v[3];
}

// The two stages in the lanes of one vector (shelf in lanes 0 and 1, the
// high-pass stage in 2 and 3), with the windows' sums (momentary then
// short-term, left then right) and the raw squares' sums.
struct SkewedStages {
  Quad b0, b1, b2, a1, a2, x1, x2, y1, y2;
  Quad sum, pass;
  Pair raw;

  ORVANE_WIDE Quad step(Quad in) {
    direct_form_step(in, b0, b1, b2, a1, a2, x1, x2, y1, y2);
    return y1;
  }
  // One step in which only the lanes `Keep` leaves at 0 move: the others'
  // state is put back as it was (their arithmetic, on finite values, is
  // thrown away). Keep is a blend mask, one bit a lane.
  template <int Keep>
  ORVANE_WIDE Quad step_lanes(Quad in) {
    const Quad ox1 = x1, ox2 = x2, oy1 = y1, oy2 = y2;
    const Quad y = step(in);
    x1 = _mm256_blend_pd(x1, ox1, Keep);
    x2 = _mm256_blend_pd(x2, ox2, Keep);
    y1 = _mm256_blend_pd(y1, oy1, Keep);
    y2 = _mm256_blend_pd(y2, oy2, Keep);
    return y;
  }
  // Sample j of the stretch as a pair, its squares added to the raw sums.
  ORVANE_WIDE Pair sample(const Stretch& s, size_t j) {
    const Pair x = {static_cast<double>(s.l[j]), static_cast<double>(s.r[j])};
    raw = raw + x * x;
    return x;
  }
  // The squares of the high-pass lanes of y, sample j's, into both windows.
  ORVANE_WIDE void push(Stretch& s, Quad y, size_t j) {
    const Quad q = y * y;
    const Quad both = __builtin_shufflevector(q, q, 2, 3, 2, 3);
    const Quad old = {s.mring[0][j], s.mring[1][j], s.sring[0][j], s.sring[1][j]};
    s.mring[0][j] = both[0];
    s.mring[1][j] = both[1];
    s.sring[0][j] = both[2];
    s.sring[1][j] = both[3];
    sum = (both - old) + sum;
    pass = pass + both;
  }
};

#undef ORVANE_WIDE

}  // namespace

// Both stages of both channels in the four lanes of one vector, the
// high-pass stage two samples behind the shelf: step j runs the shelf on
// sample j and the high-pass stage on the shelf's output for sample j - 2,
// which the shelf lanes of the state hold. The shelf's output then has two
// steps to pass through the high-pass stage's feed-forward sums, so no step
// waits on more than one recursion; and each lane computes exactly what the
// pair code computes, so the same bits. In each stretch up to a window's
// wrap the first two samples go through the shelf lanes alone and the last
// two through the high-pass lanes alone. The filters and the windows' sums
// stay in the lanes for the whole call: for a short block, moving them in
// and out once is a good part of its cost. Needs finite samples and stable
// filters: no square can then leave the finite range, so no filter is ever
// cleared.
__attribute__((target("avx2"))) void LufsMeter::wide_pair(LufsMeter& left, LufsMeter& right, const float* l,
                                                          const float* r, size_t n, double* raw) {
  LufsWindow& ml = left.momentary_;
  LufsWindow& mr = right.momentary_;
  LufsWindow& sl = left.short_term_;
  LufsWindow& sr = right.short_term_;
  LufsBiquad& ls = left.shelf_;
  LufsBiquad& rs = right.shelf_;
  LufsBiquad& lh = left.high_pass_;
  LufsBiquad& rh = right.high_pass_;
  SkewedStages v{gather(ls, rs, lh, rh, &LufsBiquad::b0),
                 gather(ls, rs, lh, rh, &LufsBiquad::b1),
                 gather(ls, rs, lh, rh, &LufsBiquad::b2),
                 gather(ls, rs, lh, rh, &LufsBiquad::a1),
                 gather(ls, rs, lh, rh, &LufsBiquad::a2),
                 gather(ls, rs, lh, rh, &LufsBiquad::x1),
                 gather(ls, rs, lh, rh, &LufsBiquad::x2),
                 gather(ls, rs, lh, rh, &LufsBiquad::y1),
                 gather(ls, rs, lh, rh, &LufsBiquad::y2),
                 Quad{ml.sum_, mr.sum_, sl.sum_, sr.sum_},
                 Quad{ml.pass_sum_, mr.pass_sum_, sl.pass_sum_, sr.pass_sum_},
                 Pair{raw[0], raw[1]}};
  const size_t m_length = ml.ring_.size(), s_length = sl.ring_.size();
  size_t m_position = ml.position_, s_position = sl.position_;
  for (size_t i = 0; i < n;) {
    // Up to the next wrap of either window (both channels' windows of a kind
    // have the same length and position), or the end.
    const size_t m = std::min({n - i, m_length - m_position, s_length - s_position});
    Stretch s{l + i,
              r + i,
              m,
              {ml.ring_.data() + m_position, mr.ring_.data() + m_position},
              {sl.ring_.data() + s_position, sr.ring_.data() + s_position},
              {},
              {}};
    const size_t lead = std::min<size_t>(m, 2);
    // The high-pass lanes (mask 0b1100) keep their state through the lead.
    for (size_t j = 0; j < lead; ++j) v.step_lanes<0b1100>(quad(v.sample(s, j), low(v.y2)));
    for (size_t j = lead; j < m; ++j) v.push(s, v.step(quad(v.sample(s, j), low(v.y2))), j - 2);
    // The high-pass stage catches up while the shelf lanes (mask 0b0011)
    // keep theirs: the shelf's outputs for the last two samples (one when
    // the stretch has a single sample) are its y2 and y1.
    if (m >= 2) v.push(s, v.step_lanes<0b0011>(__builtin_shufflevector(v.y2, v.y2, 0, 1, 0, 1)), m - 2);
    v.push(s, v.step_lanes<0b0011>(__builtin_shufflevector(v.y1, v.y1, 0, 1, 0, 1)), m - 1);
    // A window that wraps takes the sum of its pass as its sum, and starts
    // a new pass (momentary in lanes 0 and 1, short-term in 2 and 3).
    const Quad zero = {0.0, 0.0, 0.0, 0.0};
    m_position += m;
    if (m_position == m_length) {
      m_position = 0;
      v.sum = _mm256_blend_pd(v.sum, v.pass, 0b0011);
      v.pass = _mm256_blend_pd(v.pass, zero, 0b0011);
    }
    s_position += m;
    if (s_position == s_length) {
      s_position = 0;
      v.sum = _mm256_blend_pd(v.sum, v.pass, 0b1100);
      v.pass = _mm256_blend_pd(v.pass, zero, 0b1100);
    }
    i += m;
  }
  scatter(ls, rs, lh, rh, &LufsBiquad::x1, v.x1);
  scatter(ls, rs, lh, rh, &LufsBiquad::x2, v.x2);
  scatter(ls, rs, lh, rh, &LufsBiquad::y1, v.y1);
  scatter(ls, rs, lh, rh, &LufsBiquad::y2, v.y2);
  ml.sum_ = v.sum[0], mr.sum_ = v.sum[1], sl.sum_ = v.sum[2], sr.sum_ = v.sum[3];
  ml.pass_sum_ = v.pass[0], mr.pass_sum_ = v.pass[1], sl.pass_sum_ = v.pass[2], sr.pass_sum_ = v.pass[3];
  ml.position_ = mr.position_ = m_position;
  sl.position_ = sr.position_ = s_position;
  ml.count_ = std::min(ml.count_ + n, m_length);
  mr.count_ = std::min(mr.count_ + n, m_length);
  sl.count_ = std::min(sl.count_ + n, s_length);
  sr.count_ = std::min(sr.count_ + n, s_length);
  raw[0] = v.raw[0];
  raw[1] = v.raw[1];
}

void LufsMeter::k_weight_pair(LufsMeter& left, LufsMeter& right, const float* l, const float* r, size_t n,
                              double* squares) {
  // The skewed four-lane form needs the lanes, stable filters, windows in
  // step and finite samples: only then does no square leave the finite
  // range, so it never has to clear a filter in mid-stretch.
  if (left.wide_ && right.wide_ && left.momentary_.ring_.size() == right.momentary_.ring_.size() &&
      left.short_term_.ring_.size() == right.short_term_.ring_.size() &&
      left.momentary_.position_ == right.momentary_.position_ &&
      left.short_term_.position_ == right.short_term_.position_ && all_finite(l, r, n)) {
    double none[2] = {0.0, 0.0};
    wide_pair(left, right, l, r, n, squares != nullptr ? squares : none);
    return;
  }
  narrow_pair(left, right, l, r, n, squares);
}

void LufsMeter::narrow_pair(LufsMeter& left, LufsMeter& right, const float* l, const float* r, size_t n,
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
  LufsWindow& ml = left.momentary_;
  LufsWindow& mr = right.momentary_;
  LufsWindow& sl = left.short_term_;
  LufsWindow& sr = right.short_term_;
  // From sample i up to the next wrap of either window (both channels'
  // windows of a kind have the same length and position), or the end.
  const auto stretch_at = [&](size_t i) {
    const size_t m = std::min({n - i, ml.ring_.size() - ml.position_, sl.ring_.size() - sl.position_});
    return Stretch{l + i,
                   r + i,
                   m,
                   {ml.ring_.data() + ml.position_, mr.ring_.data() + ml.position_},
                   {sl.ring_.data() + sl.position_, sr.ring_.data() + sl.position_},
                   {{&ml.sum_, &mr.sum_}, {&sl.sum_, &sr.sum_}},
                   {{&ml.pass_sum_, &mr.pass_sum_}, {&sl.pass_sum_, &sr.pass_sum_}}};
  };
  // The windows of a kind move on together by a stretch of m samples.
  const auto advance = [](LufsWindow& a, LufsWindow& b, size_t m) {
    const size_t length = a.ring_.size();
    size_t position = a.position_ + m;
    if (position == length) {
      position = 0;
      a.sum_ = a.pass_sum_;
      b.sum_ = b.pass_sum_;
      a.pass_sum_ = 0.0;
      b.pass_sum_ = 0.0;
    }
    a.position_ = b.position_ = position;
    a.count_ = std::min(a.count_ + m, length);
    b.count_ = std::min(b.count_ + m, length);
  };
  PairBiquad shelf(left.shelf_, right.shelf_);
  PairBiquad high_pass(left.high_pass_, right.high_pass_);
  for (size_t i = 0; i < n;) {
    Stretch s = stretch_at(i);
    narrow_stretch(s, shelf, high_pass, raw);
    advance(ml, mr, s.m);
    advance(sl, sr, s.m);
    i += s.m;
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
