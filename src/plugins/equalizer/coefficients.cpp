#include "plugins/equalizer/coefficients.h"

#include <algorithm>
#include <cmath>

namespace orvane::equalizer {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr uint8_t kLowPass = 0, kBell = 1, kHighPass = 2, kLowShelf = 3, kHighShelf = 4, kNotch = 5, kBandPass = 6,
                  kTilt = 7;

float clamp_q(float q) { return std::min(std::max(q, 0.1f), 24.0f); }

// The quantities every cookbook design of one call shares.
struct Common {
  float c;
  float s;
  float alpha;
};

Common common(float sample_rate, float frequency, float q, float min_frequency) {
  const float f = std::min(std::max(frequency, min_frequency), 0.45f * sample_rate);
  const float w0 = kTwoPi * f / sample_rate;
  const float s = std::sin(w0);
  return Common{std::cos(w0), s, s / (2.0f * clamp_q(q))};
}

void set(BiquadSection& out, float b0, float b1, float b2, float a0, float a1, float a2) {
  out.b0 = b0 / a0;
  out.b1 = b1 / a0;
  out.b2 = b2 / a0;
  out.a1 = a1 / a0;
  out.a2 = a2 / a0;
}

void low_pass(BiquadSection& out, float c, float alpha) {
  const float a0 = 1.0f + alpha;
  out.b0 = ((1.0f - c) / 2.0f) / a0;
  out.b1 = (1.0f - c) / a0;
  out.b2 = out.b0;
  out.a1 = -2.0f * c / a0;
  out.a2 = (1.0f - alpha) / a0;
}

void high_pass(BiquadSection& out, float c, float alpha) {
  const float a0 = 1.0f + alpha;
  out.b0 = ((1.0f + c) / 2.0f) / a0;
  out.b1 = -(1.0f + c) / a0;
  out.b2 = out.b0;
  out.a1 = -2.0f * c / a0;
  out.a2 = (1.0f - alpha) / a0;
}

void bell(BiquadSection& out, float c, float alpha, float a) {
  const float a0 = 1.0f + alpha / a;
  out.b0 = (1.0f + alpha * a) / a0;
  out.b1 = -2.0f * c / a0;
  out.b2 = (1.0f - alpha * a) / a0;
  out.a1 = out.b1;
  out.a2 = (1.0f - alpha / a) / a0;
}

void band_pass(BiquadSection& out, float c, float alpha) {
  set(out, alpha, 0.0f, -alpha, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}

void notch(BiquadSection& out, float c, float alpha) {
  const float a0 = 1.0f + alpha;
  out.b0 = 1.0f / a0;
  out.b1 = -2.0f * c / a0;
  out.b2 = out.b0;
  out.a1 = out.b1;
  out.a2 = (1.0f - alpha) / a0;
}

// The Q of Butterworth stage k of 16 (the pole pairs of a 32nd-order design).
float butterworth_q(uint32_t k) {
  const float theta = static_cast<float>(2 * k + 1) * 3.1415927f * 0.015625f;
  return clamp_q(1.0f / std::max(2.0f * std::cos(theta), 0.001f));
}

uint32_t required_sections(uint8_t type, uint8_t slope) {
  return band_stage_count(type, slope) * band_sections_per_stage(type);
}

// Writes the sections of every stage into cascade.sections[0 .. required).
void design(BiquadCascade& cascade, uint8_t type, uint8_t slope, float sample_rate, float frequency, float q,
            float gain_db) {
  const uint32_t stages = band_stage_count(type, slope);
  const float stage_gain = gain_db / static_cast<float>(stages);
  // A steep band resonates once: its first stage takes the band's Q, the
  // later ones at most 1, so a Q above 1 lifts the corner by one section's
  // peak instead of that peak to the power of the stage count (a cut's
  // section at Q 1 is flat at its corner, a shelf's barely overshoots). At
  // Q 1 or below every stage keeps the band's Q. Bells, notches and
  // band-passes stack no resonance (their stages share the gain or peak at
  // 0 dB) and keep it on every stage.
  const float later_q = q > 1.0f ? 1.0f : q;
  if (type == kLowShelf || type == kHighShelf || type == kTilt) {
    for (uint32_t k = 0; k < stages; ++k) {
      const float stage_q = k == 0 ? q : later_q;
      if (type == kLowShelf) {
        low_shelf_coefficients(cascade.sections[k], sample_rate, frequency, stage_q, stage_gain);
      } else if (type == kHighShelf) {
        high_shelf_coefficients(cascade.sections[k], sample_rate, frequency, stage_q, stage_gain);
      } else {
        low_shelf_coefficients(cascade.sections[2 * k], sample_rate, frequency, stage_q, -stage_gain / 2.0f);
        high_shelf_coefficients(cascade.sections[2 * k + 1], sample_rate, frequency, stage_q, stage_gain / 2.0f);
      }
    }
    return;
  }
  const Common m = common(sample_rate, frequency, q, 20.0f);
  const bool butterworth = (type == kLowPass || type == kHighPass) && slope == 4;
  const float a = std::pow(10.0f, stage_gain / 40.0f);
  const float later_alpha = m.s / (2.0f * clamp_q(later_q));
  for (uint32_t k = 0; k < stages; ++k) {
    BiquadSection& s = cascade.sections[k];
    const float cut_alpha = k == 0 || q <= 1.0f ? m.alpha : later_alpha;
    const float alpha = butterworth ? m.s / (2.0f * butterworth_q(k)) : cut_alpha;
    switch (type) {
      case kLowPass: low_pass(s, m.c, alpha); break;
      case kHighPass: high_pass(s, m.c, alpha); break;
      case kNotch: notch(s, m.c, m.alpha); break;
      case kBandPass: band_pass(s, m.c, m.alpha); break;
      default:  // bell, and every code above 7
        bell(s, m.c, m.alpha, a);
        break;
    }
  }
}

}  // namespace

uint32_t band_stage_count(uint8_t type, uint8_t slope) {
  switch (slope) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    case 4: return (type == kLowPass || type == kHighPass) ? 16 : 8;
    default: return 1;
  }
}

uint32_t band_sections_per_stage(uint8_t type) { return type == kTilt ? 2 : 1; }

BiquadCascade eq_band_coefficients(uint8_t type, uint8_t slope, float sample_rate, float frequency, float q,
                                   float gain_db) {
  BiquadCascade cascade;
  cascade.count = required_sections(type, slope);
  design(cascade, type, slope, sample_rate, frequency, q, gain_db);
  return cascade;
}

void eq_band_update_coefficients(BiquadCascade& cascade, uint8_t type, uint8_t slope, float sample_rate,
                                 float frequency, float q, float gain_db) {
  const uint32_t required = required_sections(type, slope);
  if (cascade.count != required) {
    cascade.count = required;
    cascade.clear_state();
  }
  design(cascade, type, slope, sample_rate, frequency, q, gain_db);
}

void eq_detector_coefficients(BiquadSection& section, uint8_t type, float sample_rate, float frequency, float q) {
  switch (type) {
    case kBell: {
      const Common m = common(sample_rate, frequency, q, 20.0f);
      bell(section, m.c, m.alpha, 1.9952624f);
      break;
    }
    case kLowShelf: low_shelf_coefficients(section, sample_rate, frequency, q, 12.0f); break;
    case kHighShelf:
    case kTilt: high_shelf_coefficients(section, sample_rate, frequency, q, 12.0f); break;
    default: {
      const Common m = common(sample_rate, frequency, q, 20.0f);
      band_pass(section, m.c, m.alpha);
      break;
    }
  }
}

void low_shelf_coefficients(BiquadSection& s, float sample_rate, float frequency, float q, float gain_db) {
  const Common m = common(sample_rate, frequency, q, 10.0f);
  const float a = std::pow(10.0f, gain_db / 40.0f);
  const float beta = 2.0f * std::sqrt(a) * m.alpha;
  const float c = m.c;
  set(s, a * ((a + 1.0f) - (a - 1.0f) * c + beta), 2.0f * a * ((a - 1.0f) - (a + 1.0f) * c),
      a * ((a + 1.0f) - (a - 1.0f) * c - beta), (a + 1.0f) + (a - 1.0f) * c + beta,
      -2.0f * ((a - 1.0f) + (a + 1.0f) * c), (a + 1.0f) + (a - 1.0f) * c - beta);
}

void high_shelf_coefficients(BiquadSection& s, float sample_rate, float frequency, float q, float gain_db) {
  const Common m = common(sample_rate, frequency, q, 10.0f);
  const float a = std::pow(10.0f, gain_db / 40.0f);
  const float beta = 2.0f * std::sqrt(a) * m.alpha;
  const float c = m.c;
  set(s, a * ((a + 1.0f) + (a - 1.0f) * c + beta), -2.0f * a * ((a - 1.0f) + (a + 1.0f) * c),
      a * ((a + 1.0f) + (a - 1.0f) * c - beta), (a + 1.0f) - (a - 1.0f) * c + beta,
      2.0f * ((a - 1.0f) - (a + 1.0f) * c), (a + 1.0f) - (a - 1.0f) * c - beta);
}

namespace {

struct Terms {
  float n_re, n_im, d_re, d_im, d;
};

Terms terms(const BiquadSection& s, float w) {
  const float c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2.0f * w), s2 = std::sin(2.0f * w);
  Terms t{};
  t.n_re = s.b0 + s.b1 * c1 + s.b2 * c2;
  t.n_im = s.b1 * s1 + s.b2 * s2;
  t.d_re = 1.0f + s.a1 * c1 + s.a2 * c2;
  t.d_im = s.a1 * s1 + s.a2 * s2;
  t.d = std::max(t.d_re * t.d_re + t.d_im * t.d_im, 1e-24f);
  return t;
}

}  // namespace

float section_magnitude_db(const BiquadSection& section, float frequency, float sample_rate) {
  const float f = std::min(std::max(frequency, 1.0f), 0.499f * sample_rate);
  const Terms t = terms(section, kTwoPi * f / sample_rate);
  return 10.0f * std::log10(std::max((t.n_re * t.n_re + t.n_im * t.n_im) / t.d, 1e-24f));
}

std::complex<float> section_response(const BiquadSection& section, float frequency, float sample_rate) {
  const float f = std::min(std::max(frequency, 0.0f), 0.5f * sample_rate);
  const Terms t = terms(section, kTwoPi * f / sample_rate);
  return {(t.n_re * t.d_re + t.n_im * t.d_im) / t.d, (t.n_re * t.d_im - t.n_im * t.d_re) / t.d};
}

StageGroup group_stages(const BiquadCascade& cascade, uint8_t type) {
  StageGroup g;
  const uint32_t per_stage = band_sections_per_stage(type);
  bool identical = cascade.count >= per_stage;
  for (uint32_t s = per_stage; s < cascade.count && identical; ++s) {
    identical = cascade.sections[s].same_coefficients(cascade.sections[s % per_stage]);
  }
  g.unit_count = identical ? per_stage : cascade.count;
  g.repeats = identical ? cascade.count / per_stage : 1;
  std::copy(cascade.sections.begin(), cascade.sections.begin() + g.unit_count, g.units.begin());
  return g;
}

namespace {

// 2 x 2 matrices and vectors in double precision, for carrying states.
struct M2 {
  double a, b, c, d;  // [[a, b], [c, d]]
};
struct V2 {
  double x, y;
};
M2 mul(const M2& p, const M2& q) {
  return {p.a * q.a + p.b * q.c, p.a * q.b + p.b * q.d, p.c * q.a + p.d * q.c, p.c * q.b + p.d * q.d};
}
V2 mul(const M2& p, const V2& v) { return {p.a * v.x + p.b * v.y, p.c * v.x + p.d * v.y}; }
M2 transpose(const M2& p) { return {p.a, p.c, p.b, p.d}; }
double norm2(const M2& p) { return p.a * p.a + p.b * p.b + p.c * p.c + p.d * p.d; }
// (P + l I)^-1 v for a symmetric P with l > 0 keeping it invertible.
V2 solve_regularised(const M2& p, double l, const V2& v) {
  const M2 q{p.a + l, p.b, p.c, p.d + l};
  const double det = q.a * q.d - q.b * q.c;
  return {(q.d * v.x - q.b * v.y) / det, (q.a * v.y - q.c * v.x) / det};
}

// How a section's transposed direct form II state s (what its history
// contributes to the coming outputs: y[0] = b0 x[0] + s1, and with no input
// y[1] = s2 - a1 s1) follows from the state v of a trapezoidal state-variable
// filter with the same response: s = r v.
//
// The state-variable filter of denominator 1 + a1/z + a2/z^2 has g^2 =
// (1 + a1 + a2) / (1 - a1 + a2) and 1 + g k + g^2 = 4 / (1 - a1 + a2); per
// sample v' = A v + B x with A = [[2h - 1, -2gh], [2gh, 1 - 2g^2 h]], B =
// [2gh, 2g^2 h], h = 1 / (1 + g k + g^2). Its state relates to that of
// direct form II (the last two values p of x / (1 + a1/z + a2/z^2)) as
// v = C p, C the controllability matrices' quotient; and s = S p with S from
// the numerator's remainder c1/z + c2/z^2 = (b1 - b0 a1)/z + (b2 - b0 a2)/z^2.
bool state_relation(const BiquadSection& f, M2& r) {
  const double b0 = f.b0, b1 = f.b1, b2 = f.b2, a1 = f.a1, a2 = f.a2;
  const double minus = 1.0 - a1 + a2, plus = 1.0 + a1 + a2;
  // Stable, with neither pole at +-1 (every design here is).
  if (!(minus > 1e-12 && plus > 1e-12 && a2 < 1.0) || !std::isfinite(b0 + b1 + b2)) return false;
  const double g = std::sqrt(plus / minus);
  const double h = minus / 4.0;
  const M2 a{2.0 * h - 1.0, -2.0 * g * h, 2.0 * g * h, 1.0 - 2.0 * g * g * h};
  const V2 b{2.0 * g * h, 2.0 * g * g * h};
  const V2 ab = mul(a, b);
  // v = C p with C = [B, AB] [[1, a1], [0, 1]] (direct form II: p' = [[-a1,
  // -a2], [1, 0]] p + [1, 0] x, whose controllability matrix inverts to
  // [[1, a1], [0, 1]]).
  const M2 c{b.x, b.x * a1 + ab.x, b.y, b.y * a1 + ab.y};
  const double det = c.a * c.d - c.b * c.c;
  if (!(std::fabs(det) > 1e-300)) return false;
  const M2 c_inv{c.d / det, -c.b / det, -c.c / det, c.a / det};
  const double c1 = b1 - b0 * a1, c2 = b2 - b0 * a2;
  const M2 s{c1, c2, c2, a1 * c2 - a2 * c1};
  r = mul(s, c_inv);
  return true;
}

}  // namespace

void carry_section_state(const BiquadSection& before, BiquadSection& section) {
  if (before.same_coefficients(section)) return;
  M2 r_old{}, r_new{};
  if (!state_relation(before, r_old) || !state_relation(section, r_new)) return;
  const double x1 = section.x1, x2 = section.x2, y1 = section.y1, y2 = section.y2;
  // The old transposed direct form II state, then the state-variable state
  // nearest to giving it (regularised: a response with a near-cancelling
  // pole and zero leaves a direction of the state that its history barely
  // shows, and noise there must not grow).
  const double ob1 = before.b1, ob2 = before.b2, oa1 = before.a1, oa2 = before.a2;
  const V2 s_old{ob1 * x1 + ob2 * x2 - oa1 * y1 - oa2 * y2, ob2 * x1 - oa2 * y1};
  const M2 rt = transpose(r_old);
  const V2 v = solve_regularised(mul(rt, r_old), 1e-9 * norm2(r_old) + 1e-30, mul(rt, s_old));
  // The state the new response needs for it, and the history nearest the
  // present one that holds it: z' = z + M^T (M M^T)^-1 (s' - M z), M the
  // rows [b1, b2, -a1, -a2] and [b2, 0, -a2, 0] of the new coefficients.
  const V2 s_new = mul(r_new, v);
  const double b1 = section.b1, b2 = section.b2, a1 = section.a1, a2 = section.a2;
  const V2 miss{s_new.x - (b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2), s_new.y - (b2 * x1 - a2 * y1)};
  const M2 mmt{b1 * b1 + b2 * b2 + a1 * a1 + a2 * a2, b1 * b2 + a1 * a2, b1 * b2 + a1 * a2, b2 * b2 + a2 * a2};
  const V2 w = solve_regularised(mmt, 1e-12 * (mmt.a + mmt.d) + 1e-30, miss);
  section.x1 = static_cast<float>(x1 + b1 * w.x + b2 * w.y);
  section.x2 = static_cast<float>(x2 + b2 * w.x);
  section.y1 = static_cast<float>(y1 - a1 * w.x - a2 * w.y);
  section.y2 = static_cast<float>(y2 - a2 * w.x);
}

void run_section(BiquadSection& s, float* x, uint32_t n) {
  const float b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
  float x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2;
  for (uint32_t i = 0; i < n; ++i) {
    const float in = x[i];
    const float y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = y;
    x[i] = y;
  }
  s.x1 = x1;
  s.x2 = x2;
  s.y1 = y1;
  s.y2 = y2;
}

void run_cascade(BiquadCascade& cascade, float* x, uint32_t n) {
  for (BiquadSection& s : cascade) run_section(s, x, n);
}

void run_cascade_pair(BiquadCascade& ca, BiquadCascade& cb, float* xa, float* xb, uint32_t n) {
  if (ca.count != cb.count) {
    run_cascade(ca, xa, n);
    run_cascade(cb, xb, n);
    return;
  }
  for (uint32_t k = 0; k < ca.count; ++k) {
    BiquadSection& sa = ca.sections[k];
    BiquadSection& sb = cb.sections[k];
    const float a0 = sa.b0, a1 = sa.b1, a2 = sa.b2, af1 = sa.a1, af2 = sa.a2;
    const float b0 = sb.b0, b1 = sb.b1, b2 = sb.b2, bf1 = sb.a1, bf2 = sb.a2;
    float ax1 = sa.x1, ax2 = sa.x2, ay1 = sa.y1, ay2 = sa.y2;
    float bx1 = sb.x1, bx2 = sb.x2, by1 = sb.y1, by2 = sb.y2;
    // The two recursions are independent: interleaved, each one's latency
    // hides behind the other's arithmetic.
    for (uint32_t i = 0; i < n; ++i) {
      const float ia = xa[i];
      const float ib = xb[i];
      const float ya = a0 * ia + a1 * ax1 + a2 * ax2 - af1 * ay1 - af2 * ay2;
      const float yb = b0 * ib + b1 * bx1 + b2 * bx2 - bf1 * by1 - bf2 * by2;
      ax2 = ax1;
      ax1 = ia;
      ay2 = ay1;
      ay1 = ya;
      bx2 = bx1;
      bx1 = ib;
      by2 = by1;
      by1 = yb;
      xa[i] = ya;
      xb[i] = yb;
    }
    sa.x1 = ax1;
    sa.x2 = ax2;
    sa.y1 = ay1;
    sa.y2 = ay2;
    sb.x1 = bx1;
    sb.x2 = bx2;
    sb.y1 = by1;
    sb.y2 = by2;
  }
}

void copy_cascade_coefficients(BiquadCascade& to, const BiquadCascade& from) {
  if (to.count != from.count) {
    to.count = from.count;
    to.clear_state();
  }
  for (uint32_t k = 0; k < from.count; ++k) {
    BiquadSection& t = to.sections[k];
    const BiquadSection& f = from.sections[k];
    t.b0 = f.b0;
    t.b1 = f.b1;
    t.b2 = f.b2;
    t.a1 = f.a1;
    t.a2 = f.a2;
  }
}

}  // namespace orvane::equalizer
