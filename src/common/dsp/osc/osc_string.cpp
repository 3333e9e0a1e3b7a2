#include "common/dsp/osc/osc_string.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"
#include "common/dsp/osc/osc_renew.h"
#include "common/dsp/random.h"

namespace orvane::dsp {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kFourPi = 12.566371f;
constexpr float kCutQ = 0.7f;
constexpr float kMinFrequency = 20.0f;

using Shelf = std::array<float, 5>;  // b0, b1, b2, a1, a2 over a0

// Audio EQ Cookbook shelves with the amplitude a given directly and
// alpha = sin(w0) / sqrt(2).
Shelf high_shelf(float a, float cs, float alpha) {
  const float s = 2.0f * std::sqrt(a) * alpha;
  const float ap = a + 1.0f;
  const float am = a - 1.0f;
  const float b0 = a * ((ap + am * cs) + s);
  const float b1 = -2.0f * a * (am + ap * cs);
  const float b2 = a * ((ap + am * cs) - s);
  const float a0 = (ap - am * cs) + s;
  const float a1 = 2.0f * (am - ap * cs);
  const float a2 = (ap - am * cs) - s;
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

Shelf low_shelf(float a, float cs, float alpha) {
  const float s = 2.0f * std::sqrt(a) * alpha;
  const float ap = a + 1.0f;
  const float am = a - 1.0f;
  const float b0 = a * ((ap - am * cs) + s);
  const float b1 = 2.0f * a * (am - ap * cs);
  const float b2 = a * ((ap - am * cs) - s);
  const float a0 = (ap + am * cs) + s;
  const float a1 = -2.0f * (am + ap * cs);
  const float a2 = (ap + am * cs) - s;
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Direct form I over the four states x1, x2, y1, y2.
float run_shelf(const Shelf& c, float* st, float x) {
  const float y = c[0] * x + c[1] * st[0] + c[2] * st[1] - c[3] * st[2] - c[4] * st[3];
  st[1] = st[0];
  st[0] = x;
  st[3] = st[2];
  st[2] = y;
  return y;
}

// Both shelves of one string, tuned at twice its frequency.
void string_shelves(float freq, float rate_os, float formant, float low_cut, Shelf& high, Shelf& low) {
  // The upper bound is below 100 Hz only for sample rates under about
  // 222 Hz; min/max keeps that case defined instead of failing.
  const float fc = std::min(std::max(2.0f * freq, 100.0f), 0.45f * rate_os);
  const float w0 = kTwoPi * std::clamp(fc / rate_os, 1e-4f, 0.4999f);
  const float alpha = std::sin(w0) / std::sqrt(2.0f);
  const float cs = std::cos(w0);
  if (formant > 0.0f) high = high_shelf(std::pow(10.0f, 3.0f * formant / 20.0f), cs, alpha);
  if (low_cut > 0.0f) low = low_shelf(std::pow(10.0f, -3.0f * low_cut / 20.0f), cs, alpha);
}

void update_derived(StringState& s, uint8_t os) {
  auto& d = s.derived;
  if (d.valid && d.frequency == s.frequency && d.skew == s.skew && d.stereo_spread == s.stereo_spread &&
      d.dual_detune == s.dual_detune && d.formant == s.formant && d.low_cut == s.low_cut && d.os == os) {
    return;
  }
  d.valid = true;
  d.frequency = s.frequency;
  d.skew = s.skew;
  d.stereo_spread = s.stereo_spread;
  d.dual_detune = s.dual_detune;
  d.formant = s.formant;
  d.low_cut = s.low_cut;
  d.os = os;

  const float rate_os = s.sample_rate * static_cast<float>(os);
  // Longest read distance: the tap and its interpolation partner stay
  // inside the line's history.
  const float longest = static_cast<float>(s.line_a.size() - 2);
  const float back1 = 1.0f - s.skew;
  const float back2 = (1.0f - s.skew) + 0.1f * s.stereo_spread;
  const auto distance = [&](float period, float back) {
    const float v = period * back;
    return v < longest ? v : longest;  // NaN also ends at the cap
  };
  const float period_a = rate_os / s.frequency;
  d.dist_a1 = distance(period_a, back1);
  d.dist_a2 = distance(period_a, back2);
  const float fb = s.frequency * std::exp2(s.dual_detune / 12.0f);
  const float period_b = rate_os / std::max(fb, kMinFrequency);
  d.dist_b1 = distance(period_b, back1);
  d.dist_b2 = distance(period_b, back2);

  d.eq_on = s.formant > 0.0f || s.low_cut > 0.0f;
  if (d.eq_on) {
    string_shelves(s.frequency, rate_os, s.formant, s.low_cut, d.high_a, d.low_a);
    string_shelves(fb, rate_os, s.formant, s.low_cut, d.high_b, d.low_b);
  }
}

// Linear read at position p (samples, any sign) of a line of length len.
float read_tap(const FreshLine& line, float p) {
  const float fl = std::floor(p);
  const auto len = static_cast<int64_t>(line.size());
  int64_t i = saturating_cast<int64_t>(fl) % len;
  if (i < 0) i += len;  // floored modulo: never a negative index
  const int64_t j = i + 1 == len ? 0 : i + 1;
  const float frac = p - fl;
  const float a = line[static_cast<size_t>(i)];
  const float b = line[static_cast<size_t>(j)];
  return a + (b - a) * frac;
}

struct StringView {
  FreshLine& line;
  uint64_t& write;
  float& prev;
  float* eq;     // high shelf states, then low shelf states
  Filter* tone;  // LP, HP of tap 1, LP, HP of tap 2
  float damping;
  float dist1, dist2;
  const Shelf& high;
  const Shelf& low;
};

// One step of one string; returns its two toned taps.
StereoSample step_string(StringView v, bool eq_on, float formant, float low_cut) {
  const uint64_t len = v.line.size();
  const float base = static_cast<float>(len + v.write);
  const float tap1 = read_tap(v.line, base - v.dist1);
  const float tap2 = read_tap(v.line, base - v.dist2);
  const float avg = (tap1 + tap2) / 2.0f;
  float y = (1.0f - v.damping) * avg + v.damping * v.prev;
  v.prev = avg;
  if (eq_on) {
    if (formant > 0.0f) y = run_shelf(v.high, v.eq, y);
    if (low_cut > 0.0f) y = run_shelf(v.low, v.eq + 4, y);
  }
  v.line[v.write] = std::tanh(0.995f * y);
  v.write = v.write + 1 == len ? 0 : v.write + 1;
  const float s1 = filter_process(v.tone[1], filter_process(v.tone[0], tap1));
  const float s2 = filter_process(v.tone[3], filter_process(v.tone[2], tap2));
  return {s1, s2};
}

// A record from string_new_unwritten has empty lines until its first use;
// they become L zeros then, inside the storage reserved for them (L is at
// least 4, so an empty line is always one not yet written).
void write_lines_once(StringState& s) {
  if (!s.line_a.empty()) [[likely]]
    return;
  const uint64_t len = string_line_length(s.sample_rate);
  s.line_a.assign(len, 0.0f);
  s.line_b.assign(len, 0.0f);
}

}  // namespace

std::string_view string_exciter_label(uint8_t exciter) {
  static constexpr std::string_view kLabels[kStringExciterCount] = {
      "Noise Exciter",
      "Impulse Exciter",
      "Pluck",
      "Hammer",
      "Bow",
      "Pink Noise Exciter",
      "Sine Burst",
      "Ramp Burst",
      "Triangle Burst",
      "Square Burst",
      "Sweep Burst",
      "Long Noise",
      "Long Pink Noise",
      "Half Sine",
      "Two Sines",
      "Cosine Burst",
      "",
  };
  return exciter < kStringExciterCount ? kLabels[exciter] : std::string_view{};
}

uint64_t string_line_length(float sample_rate) { return saturating_cast<uint64_t>(2.0f * sample_rate / 20.0f) + 4; }

std::unique_ptr<StringState> string_new(float sample_rate) {
  auto s = std::make_unique<StringState>();
  const uint64_t len = string_line_length(sample_rate);
  s->line_a.reserve(len);
  s->line_b.reserve(len);
  string_renew(*s, sample_rate);
  return s;
}

std::unique_ptr<StringState> string_new_unwritten(float sample_rate, uint64_t room) {
  auto s = std::make_unique<StringState>();
  const uint64_t len = std::max(string_line_length(sample_rate), room);
  s->line_a.reserve(len);
  s->line_b.reserve(len);
  for (size_t k = 0; k < s->tone.size(); ++k) {
    s->tone[k] = filter_new(k % 2 == 0 ? FilterType::Lp12 : FilterType::Hp12, sample_rate);
  }
  s->sample_rate = sample_rate;
  return s;
}

void string_renew(StringState& s, float sample_rate) {
  renew_keeping_storage(s, &StringState::line_a, &StringState::line_b);
  const uint64_t len = string_line_length(sample_rate);
  s.line_a.assign(len, 0.0f);
  s.line_b.assign(len, 0.0f);
  for (size_t k = 0; k < s.tone.size(); ++k) {
    s.tone[k] = filter_new(k % 2 == 0 ? FilterType::Lp12 : FilterType::Hp12, sample_rate);
  }
  s.sample_rate = sample_rate;
}

StereoSample string_process(StringState& s) {
  write_lines_once(s);
  const uint8_t os = s.oversample != 0 ? 2 : 1;
  for (size_t k = 0; k < s.tone.size(); ++k) {
    filter_set_params(s.tone[k], os, k % 2 == 0 ? s.tone_lowpass : s.tone_highpass, kCutQ);
  }
  update_derived(s, os);
  const auto& d = s.derived;
  const float m = s.dual_detune / 2.0f;
  float left = 0.0f;
  float right = 0.0f;
  for (uint8_t k = 0; k < os; ++k) {
    const StereoSample a = step_string({s.line_a, s.write_a, s.prev_a, s.eq.data(), s.tone.data(), s.shape / 2.0f,
                                        d.dist_a1, d.dist_a2, d.high_a, d.low_a},
                                       d.eq_on, s.formant, s.low_cut);
    const StereoSample b = step_string({s.line_b, s.write_b, s.prev_b, s.eq.data() + 8, s.tone.data() + 4,
                                        s.dual_decay / 2.0f, d.dist_b1, d.dist_b2, d.high_b, d.low_b},
                                       d.eq_on, s.formant, s.low_cut);
    left += (1.0f - m) * a.left + m * b.left;
    right += (1.0f - m) * a.right + m * b.right;
  }
  const float osf = static_cast<float>(os);
  return {left / osf, right / osf};
}

void string_excite(StringState& s) {
  write_lines_once(s);
  auto& line = s.line_a;
  const uint64_t n = line.size();
  const float nf = static_cast<float>(n);
  std::fill(line.begin(), line.end(), 0.0f);
  const auto env_len = [&](float fraction) { return saturating_cast<uint64_t>(fraction * nf); };
  float p0 = 0.0f, p1 = 0.0f, p2 = 0.0f;
  const auto pink = [&](float w) {
    p0 = 0.99886f * p0 + 0.0555179f * w;
    p1 = 0.99332f * p1 + 0.0750759f * w;
    p2 = 0.969f * p2 + 0.153852f * w;
    return p0 + p1 + p2 + 0.5362f * w;
  };
  // Fills entries below e with f(i, t), t = i / e.
  const auto burst = [&](float fraction, auto f) {
    const uint64_t e = env_len(fraction);
    const float ef = static_cast<float>(e);
    for (uint64_t i = 0; i < e && i < n; ++i) {
      const float t = static_cast<float>(i) / ef;
      line[i] = f(static_cast<float>(i), t);
    }
  };
  const float fr = s.frequency;
  const float sr = s.sample_rate;
  switch (s.exciter) {
    case 0:
      for (float& v : line) v = random_bipolar();
      break;
    case 1: line[0] = 1.0f; break;
    case 2: burst(0.3f, [&](float, float t) { return (1.0f - t) * random_bipolar(); }); break;
    case 3: burst(0.15f, [&](float, float t) { return (1.0f - t * t) * std::sin(kTwoPi * t); }); break;
    case 4:
      for (uint64_t i = 0; i < n; ++i) line[i] = 0.3f * (2.0f * static_cast<float>(i) / nf - 1.0f);
      break;
    case 5:
      for (float& v : line) v = pink(random_bipolar()) * 0.3f;
      break;
    case 6: burst(0.2f, [&](float i, float t) { return (1.0f - t) * std::sin(kTwoPi * i * fr / sr); }); break;
    case 7: burst(0.25f, [&](float, float t) { return (1.0f - t) * (2.0f * t - 1.0f); }); break;
    case 8: burst(0.25f, [&](float, float t) { return (1.0f - t) * (1.0f - 4.0f * std::fabs(t - 0.5f)); }); break;
    case 9: burst(0.25f, [&](float, float t) { return t < 0.5f ? (1.0f - t) : -(1.0f - t); }); break;
    case 10:
      burst(0.3f, [&](float i, float t) { return (1.0f - t) * std::sin(kTwoPi * i * (4.0f * t + 0.5f) * fr / sr); });
      break;
    case 11: burst(0.6f, [&](float, float t) { return (1.0f - t) * random_bipolar(); }); break;
    case 12: burst(0.6f, [&](float, float t) { return pink(random_bipolar()) * (1.0f - t) * 0.3f; }); break;
    case 13: burst(0.2f, [&](float, float t) { return (1.0f - t) * std::sin(kPi * t); }); break;
    case 14: burst(0.25f, [&](float, float t) { return (1.0f - t) * std::sin(kFourPi * t); }); break;
    case 15: burst(0.2f, [&](float, float t) { return (1.0f - t) * std::cos(kTwoPi * t); }); break;
    default:  // 16 and anything above: silence
      break;
  }
  // String B starts from the same excitation.
  std::copy(line.begin(), line.end(), s.line_b.begin());

  const float back = 1.0f - s.skew;
  const float fb = std::max(s.frequency * std::exp2(s.dual_detune / 12.0f), kMinFrequency);
  s.write_a = saturating_cast<uint64_t>(back * sr / s.frequency) % n;
  s.write_b = saturating_cast<uint64_t>(back * sr / fb) % n;
  s.prev_a = 0.0f;
  s.prev_b = 0.0f;
  s.eq.fill(0.0f);
  for (Filter& f : s.tone) filter_reset(f);
}

void string_set_frequency(StringState& s, float hz) { s.frequency = std::max(hz, kMinFrequency); }
void string_set_shape(StringState& s, float x) { s.shape = std::clamp(x, 0.0f, 1.0f); }
void string_set_skew(StringState& s, float x) { s.skew = std::clamp(x, 0.0f, 1.0f); }
void string_set_formant(StringState& s, float x) { s.formant = std::clamp(x, 0.0f, 1.0f); }

void string_set_tone_lowpass(StringState& s, float hz) {
  s.tone_lowpass = std::clamp(hz, 20.0f, 20000.0f);
  for (size_t k = 0; k < s.tone.size(); k += 2) filter_retune(s.tone[k], s.tone_lowpass, kCutQ);
}

void string_set_tone_highpass(StringState& s, float hz) {
  s.tone_highpass = std::clamp(hz, 20.0f, 20000.0f);
  for (size_t k = 1; k < s.tone.size(); k += 2) filter_retune(s.tone[k], s.tone_highpass, kCutQ);
}

}  // namespace orvane::dsp
