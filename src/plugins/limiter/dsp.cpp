#include "plugins/limiter/dsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

#include "common/base/fatal.h"
#include "common/base/numeric.h"

namespace orvane::limiter {

namespace {

constexpr uint32_t kTableSize = 4096;

// Peaks up to 0.06 dB over the ceiling write no window; the clamp holds them.
constexpr double kTriggerOverCeiling = 1.0069316688518042;
// The depth floor at Window w is exp(-kFloorSlope * w): 1 at 0 %, -65.28 dB at
// 100 %, written as below so that w = 0 gives the floor just above 1.
constexpr double kFloorSlope = 7.515425574427005;
constexpr double kFloorAtFull = 0.0005446181917397087;

struct Block {
  double gain_in;
  double ceiling;
  float makeup;
  float out_volume;
  double link_transients;
  double link_release;
  double attack_rate;
  double release_rate;
  double trigger;
  uint64_t lookahead;  // la
  uint64_t read_back;
  WindowShape shape;
};

double fraction(double pct) { return std::clamp(pct / 100.0, 0.0, 1.0); }

double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

// 20 log10 of a ring gain; 1.0, the gain of every slot outside a window,
// needs no logarithm.
double ring_gain_db(double g) { return g == 1.0 ? 0.0 : 20.0 * std::log10(std::max(g, 1e-12)); }

// 10^(dB/20) of a smoothed level; 0 dB, the level outside any reduction,
// needs no power.
double level_gain(double db) { return db == 0.0 ? 1.0 : db_to_gain(db); }

// A new meter of the factor, primed with the channel's last 16 input samples
// so the switch does not read a burst of silence.
void set_oversampling(LimiterChannel& ch, const dsp::LookaheadChannel& line, uint32_t factor, uint64_t write_pos,
                      uint64_t mask) {
  if (ch.true_peak.factor() == factor) return;
  ch.true_peak = dsp::TruePeakMeter(factor);
  for (uint64_t k = 16; k >= 1; --k) ch.true_peak.process(line.samples[(write_pos - k) & mask]);
}

// The window value at slot i (i <= last) from the table.
inline double window_value(const double* table, uint64_t i, double last, double depth) {
  const double u = static_cast<double>(i) * kTableSize / last;
  const auto i0 = static_cast<uint32_t>(u);  // u is within [0, 4096]
  const uint32_t i1 = std::min(i0 + 1, kTableSize);
  return (table[i0] + (table[i1] - table[i0]) * (u - i0)) * depth;
}

// The windows of one channel as a ring of future gains: each window written
// whole when detected, each slot read once and set back to 1.0.
struct RingReduction {
  std::span<double> gains;
  uint64_t mask;
  const WindowShape& shape;

  void detect(uint64_t p, uint64_t /*t*/, double g, double reduction_db, double overshoot) {
    write_reduction_window(gains, p, mask, shape, g, reduction_db, overshoot);
  }
  double take(uint64_t slot, uint64_t /*r*/, bool /*fresh*/) {
    const double g = gains[slot];
    gains[slot] = 1.0;
    return g;
  }
};

// The windows of one channel kept as a short list of those that can still
// decide a slot (see the header).
struct ListReduction {
  ReductionWindows& w;
  uint64_t mask;  // of both rings
  const WindowShape& shape;
  const double* table;

  void detect(uint64_t /*p*/, uint64_t t, double g, double reduction_db, double overshoot) {
    ReductionWindow& e = w.pending[w.pending_tail & mask];
    e.start = t;
    e.depth = 1.0 - g;
    e.count = reduction_window_count(shape, reduction_db, overshoot);
    e.last = static_cast<double>(e.count - 1);
    e.floor = shape.depth_floor;
    ++w.pending_tail;
  }

  void bring_into_force(const ReductionWindow& e) {
    // A later window at least as deep and as long, with a floor as low,
    // covers everything the earlier one would give from here on.
    while (w.active_tail != w.active_head) {
      const ReductionWindow& back = w.active[(w.active_tail - 1) & mask];
      if (!(back.depth <= e.depth && back.count <= e.count && back.floor >= e.floor)) break;
      --w.active_tail;
    }
    w.active[w.active_tail & mask] = e;
    ++w.active_tail;
  }

  // The gain due at slot r; `fresh` is false for a slot read before (after
  // the read moved back), which holds no reduction any more.
  double take(uint64_t /*slot*/, uint64_t r, bool fresh) {
    if (!fresh) return 1.0;
    while (w.pending_head != w.pending_tail) {
      const ReductionWindow& e = w.pending[w.pending_head & mask];
      if (e.start > r) break;
      bring_into_force(e);
      ++w.pending_head;
    }
    // The oldest windows go once they have run out: past their length, or
    // under their floor (the shape only falls from there).
    double best = 0.0;
    bool any = false;
    while (w.active_head != w.active_tail) {
      const ReductionWindow& e = w.active[w.active_head & mask];
      const uint64_t i = r - e.start;
      if (i < e.count) {
        const double v = window_value(table, i, e.last, e.depth);
        if (v >= e.floor) {
          best = v;
          any = true;
          break;
        }
      }
      ++w.active_head;
    }
    if (!any) return 1.0;
    for (uint64_t k = w.active_head + 1; k != w.active_tail; ++k) {
      const ReductionWindow& e = w.active[k & mask];
      // No value of a window exceeds its depth.
      if (e.depth <= best) continue;
      const uint64_t i = r - e.start;
      if (i >= e.count) continue;
      const double v = window_value(table, i, e.last, e.depth);
      if (v >= e.floor && v > best) best = v;
    }
    // The smallest of 1 - v over the windows is 1 - the largest v.
    return 1.0 - best;
  }
};

}  // namespace

const std::array<double, 4097>& reduction_window_table() {
  static const std::array<double, 4097> table = [] {
    std::array<double, 4097> t{};
    for (uint32_t i = 0; i < kTableSize; ++i) {
      const double x = std::min(static_cast<double>(kTableSize - i) / kTableSize, 1.0);
      const double h = 0.5 - 0.5 * std::cos(std::numbers::pi * x);
      t[i] = std::sqrt(h) * h;
    }
    t[kTableSize] = 0.0;
    return t;
  }();
  return table;
}

uint32_t lookahead_samples(double sample_rate, double lookahead_ms) {
  return saturating_round<uint32_t>(std::max(sample_rate, 1.0) * std::clamp(lookahead_ms, 0.0, 20.0) / 1000.0);
}

LimiterDsp::LimiterDsp(double sample_rate) {
  rings.sample_rate = std::max(sample_rate, 1.0);
  dsp::lookahead_windows_new(rings);
  for (ReductionWindows& w : windows) {
    w.pending.resize(rings.index_mask + 1);
    w.active.resize(rings.index_mask + 1);
  }
}

double limit_gain_step(LimiterChannel& channel, double target, double fall, double rise) {
  if (!(rise >= -fall)) fatal("limiter gain step: empty rate interval");
  const double level = channel.gain_level_db;
  const double step = channel.gain_step_db;
  const double wanted = std::clamp(target - level, -fall, rise);
  const double next = std::clamp(step + std::clamp(wanted - step, -fall / 2.0, rise / 2.0), -fall, rise);
  channel.gain_step_db = next;
  const double candidate = level + next;
  if (std::isnan(target)) return candidate;
  return next < 0.0 ? std::max(candidate, target) : std::min(candidate, target);
}

uint64_t reduction_window_count(const WindowShape& shape, double reduction_db, double overshoot) {
  const uint64_t wmax = shape.window_max;
  const uint64_t release_len = saturating_cast<uint64_t>(std::ceil(reduction_db / shape.release_rate));
  const double e = std::min(2.0 * overshoot, 1.0);
  const uint64_t transient_len = saturating_cast<uint64_t>(
      std::ceil(static_cast<double>(wmax) / 32.0 + static_cast<double>(wmax - wmax / 32) * (e * e)));
  uint64_t count = std::min(wmax, std::max({shape.window_len, release_len, transient_len}));
  if (count < 3) count = 2;
  return count;
}

double reduction_window_value(uint64_t i, double last, double depth) {
  return window_value(reduction_window_table().data(), i, last, depth);
}

void write_reduction_window(std::span<double> gain_ring, uint64_t write_pos, uint64_t ring_mask,
                            const WindowShape& shape, double gain, double reduction_db, double overshoot) {
  const uint64_t count = reduction_window_count(shape, reduction_db, overshoot);
  const double depth = 1.0 - gain;
  const double last = static_cast<double>(count - 1);
  for (uint64_t i = 0; i < count; ++i) {
    const double v = reduction_window_value(i, last, depth);
    // The shape only falls: nothing after this is deep enough either.
    if (v < shape.depth_floor) break;
    double& slot = gain_ring[(write_pos + i) & ring_mask];
    slot = std::min(slot, 1.0 - v);
  }
}

void limiter_reset(LimiterDsp& dsp) {
  dsp.rings.write_position = 0;
  for (dsp::LookaheadChannel& line : dsp.rings.channels) {
    std::fill(line.samples.begin(), line.samples.end(), 0.0f);
    std::fill(line.gains.begin(), line.gains.end(), 1.0);
  }
  for (LimiterChannel& ch : dsp.channels) {
    ch.true_peak.reset();
    ch.gain_level_db = 0.0;
    ch.gain_step_db = 0.0;
  }
  dsp.gain_reduction_db = {0.0f, 0.0f};
  dsp.read_back = 0;
  for (ReductionWindows& w : dsp.windows) w.pending_head = w.pending_tail = w.active_head = w.active_tail = 0;
  dsp.samples_written = 0;
  dsp.next_unread = 0;
}

namespace {

// Outputs of samples at rest: the delayed input clamped at the ceiling,
// then makeup and volume, with gains of 1.
void rest_output(const float* delayed, float* out, size_t count, const Block& b) {
  for (size_t k = 0; k < count; ++k)
    out[k] = static_cast<float>(std::clamp(static_cast<double>(delayed[k]), -b.ceiling, b.ceiling)) * b.makeup *
             b.out_volume;
}

bool no_windows(const ReductionWindows& w) {
  return w.pending_head == w.pending_tail && w.active_head == w.active_tail;
}

// A stretch that stays at rest from its first sample to its last: no window
// kept or waiting on either channel, both levels at 0 dB and not moving, and
// no estimate over the trigger. Each of its samples would take the per-sample
// path's rest branch (gains of 1, levels unmoved), so the stretch is passed
// through the delay lines whole, in loops without branches. Returns false,
// changing nothing, for any other stretch.
bool rest_through(LimiterDsp& dsp, const Block& b, std::span<const float> in_l, std::span<const float> in_r,
                  const double* peak_l, const double* peak_r, std::span<float> out_l, std::span<float> out_r,
                  uint64_t& p, uint64_t& t, uint64_t& next_unread) {
  const LimiterChannel& cl = dsp.channels[0];
  const LimiterChannel& cr = dsp.channels[1];
  if (!(cl.gain_level_db == 0.0 && cr.gain_level_db == 0.0 && cl.gain_step_db == 0.0 && cr.gain_step_db == 0.0 &&
        no_windows(dsp.windows[0]) && no_windows(dsp.windows[1]))) {
    return false;
  }
  const size_t m = in_l.size();
  bool over = false;
  for (size_t j = 0; j < m; ++j) over |= (peak_l[j] > b.trigger) | (peak_r[j] > b.trigger);
  if (over) return false;

  dsp::LookaheadWindows& rings = dsp.rings;
  const uint64_t mask = rings.index_mask;
  const uint64_t size = mask + 1;
  // The stretch goes into the lines first: each output reads a slot at least
  // kFixedDelay behind its own, written before it when inside the stretch.
  // That holds while no later write of the stretch lands on a slot an
  // earlier sample reads: a ring longer than the delay and the stretch
  // (every ring but those of rates of a few hundred hertz).
  const uint64_t delay = b.lookahead + kFixedDelay;
  if (delay + m > size) return false;
  const uint64_t first_write = std::min<uint64_t>(m, size - p);
  const uint64_t read_pos = (p - delay) & mask;
  const uint64_t first_read = std::min<uint64_t>(m, size - read_pos);
  for (size_t c = 0; c < 2; ++c) {
    float* line = rings.channels[c].samples.data();
    const float* in = (c == 0 ? in_l : in_r).data();
    float* out = (c == 0 ? out_l : out_r).data();
    std::copy_n(in, first_write, line + p);
    std::copy_n(in + first_write, m - first_write, line);
    rest_output(line + read_pos, out, first_read, b);
    rest_output(line, out + first_read, m - first_read, b);
  }
  // The reads these samples make are fresh from the first one whose read
  // position has reached next_unread on.
  const uint64_t rb = b.read_back;
  const uint64_t first_fresh = std::max(rb + next_unread, t);
  if (first_fresh < t + m) next_unread = t + m - rb;
  p = (p + m) & mask;
  t += m;
  return true;
}

bool same_settings(const LimiterSettings& a, const LimiterSettings& b) {
  return a.gain_db == b.gain_db && a.ceiling_db == b.ceiling_db && a.lookahead_ms == b.lookahead_ms &&
         a.attack_ms == b.attack_ms && a.release_ms == b.release_ms && a.link_transients_pct == b.link_transients_pct &&
         a.link_release_pct == b.link_release_pct && a.output_db == b.output_db && a.window_pct == b.window_pct &&
         a.true_peak == b.true_peak;
}

// The block values of settings `s` at rate fs, with wmax the longest window.
void derive(LimiterDerived& d, const LimiterSettings& s, double fs, uint64_t wmax) {
  d.from = s;
  d.valid = true;
  d.gain_in = db_to_gain(s.gain_db);
  d.ceiling = db_to_gain(s.ceiling_db);
  // The ceiling back at full scale; Output Volume alone sets the output level.
  const double ceiling_db = std::max(s.ceiling_db, -90.0);
  d.makeup = static_cast<float>(ceiling_db > 0.0 ? 1.0 : db_to_gain(-ceiling_db));
  d.out_volume = static_cast<float>(db_to_gain(s.output_db));
  d.lookahead = lookahead_samples(fs, s.lookahead_ms);
  d.link_transients = fraction(s.link_transients_pct);
  d.link_release = fraction(s.link_release_pct);
  const double w = fraction(s.window_pct);
  d.window_len = std::min(wmax, saturating_cast<uint64_t>(std::ceil(w * static_cast<double>(wmax))));
  d.release_rate = 24.0 / std::max(fs * std::max(s.release_ms, 0.0) / 1000.0, 1.0);
  d.attack_rate = 192.0 / std::max(fs * std::max(s.attack_ms, 0.0) / 1000.0, 1.0);
  d.depth_floor = std::max(std::exp((1.0 - w) * kFloorSlope) * kFloorAtFull, 1e-6);
}

template <bool kRing>
void process_block(LimiterDsp& dsp, std::span<float> left, std::span<float> right, const LimiterSettings& s) {
  const size_t n = std::min(left.size(), right.size());
  if (n == 0) {
    dsp.gain_reduction_db = {0.0f, 0.0f};
    return;
  }
  dsp::LookaheadWindows& rings = dsp.rings;
  const double fs = rings.sample_rate;
  const uint64_t mask = rings.index_mask;
  const uint64_t wmax = rings.window_length;

  LimiterDerived& d = dsp.derived;
  if (!d.valid || !same_settings(d.from, s)) derive(d, s, fs, wmax);
  Block b;
  b.gain_in = d.gain_in;
  b.ceiling = d.ceiling;
  if (!(b.ceiling > 0.0)) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    dsp.gain_reduction_db = {0.0f, 0.0f};
    return;
  }
  b.makeup = d.makeup;
  b.out_volume = d.out_volume;

  const auto step = static_cast<uint32_t>(std::clamp<int64_t>(saturating_round<int64_t>(s.true_peak), 0, 3));
  const uint32_t factor = 1u << step;
  if (factor != dsp.oversampling) {
    dsp.oversampling = factor;
    for (size_t c = 0; c < 2; ++c)
      set_oversampling(dsp.channels[c], rings.channels[c], factor, rings.write_position, mask);
  }

  b.lookahead = d.lookahead;
  b.link_transients = d.link_transients;
  b.link_release = d.link_release;
  b.shape.window_max = wmax;
  b.shape.window_len = d.window_len;
  b.release_rate = d.release_rate;
  b.attack_rate = d.attack_rate;
  b.shape.release_rate = b.release_rate;
  b.shape.depth_floor = d.depth_floor;
  b.trigger = b.ceiling * kTriggerOverCeiling;
  b.read_back = factor == 1 ? b.lookahead + kFixedDelay : b.lookahead;

  // A shorter read offset jumps the read position forward: the slots it
  // skips belong to audio that is skipped too. They go back to 1.0 now, or
  // the next pass of the write position would find them still reduced and
  // a dip would sound one ring length later.
  if (kRing && b.read_back < dsp.read_back) {
    for (uint64_t k = b.read_back + 1; k <= dsp.read_back; ++k) {
      const uint64_t slot = (rings.write_position - k) & mask;
      for (dsp::LookaheadChannel& line : rings.channels) line.gains[slot] = 1.0;
    }
  }
  dsp.read_back = b.read_back;

  LimiterChannel& cl = dsp.channels[0];
  LimiterChannel& cr = dsp.channels[1];
  dsp::LookaheadChannel& ll = rings.channels[0];
  dsp::LookaheadChannel& lr = rings.channels[1];
  const uint64_t delay = b.lookahead + kFixedDelay;
  double min_l = 1.0;
  double min_r = 1.0;
  uint64_t p = rings.write_position;
  uint64_t t = dsp.samples_written;
  uint64_t next_unread = dsp.next_unread;
  using Reduction = std::conditional_t<kRing, RingReduction, ListReduction>;
  const auto reduction = [&](size_t c) {
    if constexpr (kRing) {
      return RingReduction{rings.channels[c].gains, mask, b.shape};
    } else {
      return ListReduction{dsp.windows[c], mask, b.shape, reduction_window_table().data()};
    }
  };
  Reduction red_l = reduction(0);
  Reduction red_r = reduction(1);

  // Stretches of the block: the gained input and its true-peak estimates
  // first (the meters interpolate several steps at once), then the samples
  // one by one.
  constexpr size_t kStretch = 64;
  float in_l[kStretch];
  float in_r[kStretch];
  double peak_l[kStretch];
  double peak_r[kStretch];
  for (size_t c = 0; c < n; c += kStretch) {
    const size_t m = std::min(kStretch, n - c);
    for (size_t j = 0; j < m; ++j) {
      in_l[j] = static_cast<float>(static_cast<double>(left[c + j]) * b.gain_in);
      in_r[j] = static_cast<float>(static_cast<double>(right[c + j]) * b.gain_in);
    }
    cl.true_peak.estimates(std::span<const float>(in_l, m), peak_l);
    cr.true_peak.estimates(std::span<const float>(in_r, m), peak_r);
    if constexpr (!kRing) {
      if (rest_through(dsp, b, std::span<const float>(in_l, m), std::span<const float>(in_r, m), peak_l, peak_r,
                       left.subspan(c, m), right.subspan(c, m), p, t, next_unread)) {
        continue;
      }
    }
    for (size_t j = 0; j < m; ++j) {
      const size_t i = c + j;
      const float xl = in_l[j];
      const float xr = in_r[j];
      const double pl = peak_l[j];
      const double pr = peak_r[j];
      if (pl > b.trigger) {
        const double g = std::min(b.ceiling / pl, 1.0);
        red_l.detect(p, t, g, -20.0 * std::log10(g), (pl - b.ceiling) / b.ceiling);
      }
      if (pr > b.trigger) {
        const double g = std::min(b.ceiling / pr, 1.0);
        red_r.detect(p, t, g, -20.0 * std::log10(g), (pr - b.ceiling) / b.ceiling);
      }

      // The gains due now; their slots are free for windows to come.
      // Slots before the first sample (t < read_back) were never reduced.
      const uint64_t r = (p - b.read_back) & mask;
      const bool fresh = t >= b.read_back && t - b.read_back >= next_unread;
      const double gl = red_l.take(r, t - b.read_back, fresh);
      const double gr = red_r.take(r, t - b.read_back, fresh);
      if (fresh) next_unread = t - b.read_back + 1;

      const uint64_t d = (p - delay) & mask;
      const float yl = ll.samples[d];
      const float yr = lr.samples[d];
      ll.samples[p] = xl;
      lr.samples[p] = xr;
      p = (p + 1) & mask;
      ++t;

      // At rest: no reduction due and both levels at 0 dB and not moving.
      // The ballistics below would leave them there with gains of 1, so the
      // fast form skips them (the plain form runs them, and the two are
      // checked against each other).
      if constexpr (!kRing) {
        if (gl == 1.0 && gr == 1.0 && cl.gain_level_db == 0.0 && cr.gain_level_db == 0.0 && cl.gain_step_db == 0.0 &&
            cr.gain_step_db == 0.0) {
          left[i] =
              static_cast<float>(std::clamp(static_cast<double>(yl), -b.ceiling, b.ceiling)) * b.makeup * b.out_volume;
          right[i] =
              static_cast<float>(std::clamp(static_cast<double>(yr), -b.ceiling, b.ceiling)) * b.makeup * b.out_volume;
          continue;
        }
      }

      // Transient linking: each channel's target moves toward the deeper one.
      const double dl = ring_gain_db(gl);
      const double dr = ring_gain_db(gr);
      const double m = std::min(dl, dr);
      const double tl = dl + (m - dl) * b.link_transients;
      const double tr = dr + (m - dr) * b.link_transients;

      const double prev_l = cl.gain_level_db;
      const double prev_r = cr.gain_level_db;
      const double el = limit_gain_step(cl, tl, b.attack_rate, b.release_rate);
      const double er = limit_gain_step(cr, tr, b.attack_rate, b.release_rate);
      // Release linking: a rising channel is held toward the lower level; a
      // falling one is never pulled.
      const double mn = std::min(el, er);
      cl.gain_level_db = el > prev_l ? el + (mn - el) * b.link_release : el;
      cr.gain_level_db = er > prev_r ? er + (mn - er) * b.link_release : er;
      const double hl = std::min(level_gain(cl.gain_level_db), 1.0);
      const double hr = std::min(level_gain(cr.gain_level_db), 1.0);

      left[i] =
          static_cast<float>(std::clamp(static_cast<double>(yl) * hl, -b.ceiling, b.ceiling)) * b.makeup * b.out_volume;
      right[i] =
          static_cast<float>(std::clamp(static_cast<double>(yr) * hr, -b.ceiling, b.ceiling)) * b.makeup * b.out_volume;
      min_l = std::min(min_l, hl);
      min_r = std::min(min_r, hr);
    }
  }
  rings.write_position = p;
  dsp.samples_written = t;
  dsp.next_unread = next_unread;

  const auto reading = [](double lowest) {
    if (lowest >= 1.0) return 0.0f;
    return static_cast<float>(std::clamp(-20.0 * std::log10(std::max(lowest, 1e-12)), 0.0, 60.0));
  };
  dsp.gain_reduction_db = {reading(min_l), reading(min_r)};
}

}  // namespace

void limiter_process(LimiterDsp& dsp, std::span<float> left, std::span<float> right, const LimiterSettings& s) {
  process_block<false>(dsp, left, right, s);
}

void limiter_process_ring(LimiterDsp& dsp, std::span<float> left, std::span<float> right, const LimiterSettings& s) {
  process_block<true>(dsp, left, right, s);
}

}  // namespace orvane::limiter
