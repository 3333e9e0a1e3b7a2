// The string and alias oscillator kinds: pitch and bounds over one second,
// no allocation while rendering, the documented behaviours, the string's
// longest periods (held at its line) with and without oversampling, and a
// ten-minute free run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "common/dsp/osc/osc_alias.h"
#include "common/dsp/osc/osc_string.h"
#include "common/dsp/random.h"
#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

using testhost::AllocWatch;

constexpr float kRate = 48000.0f;
constexpr uint32_t kSecond = 48000;

// The strongest bin of a one-second block at 48 kHz (1 Hz per bin), from 20 Hz.
uint32_t peak_hz(const std::vector<float>& x) {
  static FftProcessor fft(kSecond);  // planned once per test program
  std::vector<float> mag(kSecond / 2);
  fft_forward(fft, x.data(), kSecond, mag.data(), static_cast<uint32_t>(mag.size()));
  return static_cast<uint32_t>(std::max_element(mag.begin() + 20, mag.end()) - mag.begin());
}

// The fundamental of a one-second block at 48 kHz (1 Hz per bin): the lowest
// local maximum from 100 Hz up (below every note tested; clear of the
// exciter's low-frequency transient) that reaches a tenth of the strongest bin, so a
// string whose second or third harmonic rings loudest still reads its note.
uint32_t fundamental_hz(const std::vector<float>& x) {
  static FftProcessor fft(kSecond);
  std::vector<float> mag(kSecond / 2);
  fft_forward(fft, x.data(), kSecond, mag.data(), static_cast<uint32_t>(mag.size()));
  const float top = *std::max_element(mag.begin() + 100, mag.end());
  for (size_t k = 100; k + 1 < mag.size(); ++k) {
    if (mag[k] >= 0.1f * top && mag[k] >= mag[k - 1] && mag[k] >= mag[k + 1]) return static_cast<uint32_t>(k);
  }
  return 0;
}

// Normalised correlation of x with itself `lag` samples later, over
// [from, from + len).
double correlation(const std::vector<float>& x, size_t lag, size_t from, size_t len) {
  double xy = 0.0, xx = 0.0, yy = 0.0;
  for (size_t i = from; i < from + len; ++i) {
    xy += static_cast<double>(x[i]) * x[i + lag];
    xx += static_cast<double>(x[i]) * x[i];
    yy += static_cast<double>(x[i + lag]) * x[i + lag];
  }
  return xy / std::sqrt(xx * yy + 1e-30);
}

// ---------------------------------------------------------------------------
// String oscillator

std::unique_ptr<StringState> plucked(float rate, float hz, float skew, uint8_t exciter, bool oversample) {
  auto s = string_new(rate);
  string_set_frequency(*s, hz);
  string_set_skew(*s, skew);
  s->exciter = exciter;
  s->oversample = oversample ? 1 : 0;
  string_excite(*s);
  return s;
}

std::vector<float> render_left(StringState& s, size_t n) {
  std::vector<float> out(n);
  for (float& v : out) v = string_process(s).left;
  return out;
}

struct StringPitchCase {
  float skew;
  float shape;
  float stereo_spread;
  float dual_detune;
  uint8_t exciter;
  bool oversample;
  uint32_t want_hz;
  uint32_t tolerance_hz;
};

TEST(OscString, OneSecondAt440HzIsBoundedAndAllocationFree) {
  const StringPitchCase cases[] = {
      StringPitchCase{0.0f, 0.0f, 0.0f, 0.0f, 2, false, 440, 1},  // skew 0: one period back
      StringPitchCase{0.0f, 0.0f, 0.0f, 0.0f, 6, true, 440, 1},   // 2x oversampled
      StringPitchCase{0.0f, 0.5f, 0.0f, 0.0f, 2, false, 440, 3},  // damping adds 1/4 sample
      StringPitchCase{0.5f, 0.0f, 0.0f, 0.0f, 2, false, 880, 2},  // skew 0.5 halves the loop
      StringPitchCase{0.5f, 0.0f, 0.0f, 0.0f, 0, true, 880, 2},
      // The loop runs through the mean of both taps: tap 2 at
      // 1.05 periods lowers the pitch to 440 / 1.025.
      StringPitchCase{0.0f, 0.0f, 0.5f, 0.0f, 6, false, 429, 2},
      // String B, 1 semitone up, mixed at weight 0.5.
      StringPitchCase{0.0f, 0.0f, 0.0f, 1.0f, 6, true, 440, 1}};
  for (const StringPitchCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    seed_thread_random(5);
    auto s = string_new(kRate);
    string_set_frequency(*s, 440.0f);
    string_set_skew(*s, c.skew);
    string_set_shape(*s, c.shape);
    s->exciter = c.exciter;
    s->oversample = c.oversample ? 1 : 0;
    s->stereo_spread = c.stereo_spread;
    s->dual_detune = c.dual_detune;
    std::vector<float> mono(kSecond);
    float peak = 0.0f;
    AllocWatch::begin_counting();
    string_excite(*s);
    for (float& v : mono) {
      const StereoSample o = string_process(*s);
      peak = std::max({peak, std::fabs(o.left), std::fabs(o.right)});
      v = o.left + o.right;
    }
    EXPECT_EQ(AllocWatch::end_counting(), 0u);
    ASSERT_TRUE(std::isfinite(peak));
    EXPECT_GT(peak, 0.05f);
    EXPECT_LT(peak, 2.0f);
    EXPECT_NEAR(static_cast<double>(fundamental_hz(mono)), c.want_hz, c.tolerance_hz);
  }
}

// Periods longer than the line are held at the line: the loop stays the
// longest the line holds instead of wrapping into a short, wrong one, and
// with oversampling and full stereo spread no read lands before the line.
TEST(OscString, LongPeriodsHeldAtTheLine) {
  struct Case {
    float rate;
    float hz;  // written straight into the field (no setter floor)
    bool oversample;
    float spread;
    double want_lag;   // output samples
    double wrong_lag;  // what a wrapped read would give
  };
  const auto line = [](float rate) { return static_cast<double>(string_line_length(rate)); };
  const Case cases[] = {
      {48000.0f, 7.0f, false, 0.0f, line(48000.0f) - 2.0, 6857.0 - line(48000.0f)},
      {96000.0f, 30.0f, false, 0.0f, 3200.0, 0.0},  // below 47 Hz at 96 kHz: still exact
      {48000.0f, 20.0f, true, 1.0f, 2400.0, 0.0},   // tap 2 wants 1.1 periods: capped
      {48000.0f, 5.0f, true, 1.0f, (line(48000.0f) - 2.0) / 2.0, 0.0},
  };
  for (const Case& c : cases) {
    auto s = string_new(c.rate);
    s->frequency = c.hz;
    s->skew = 0.0f;
    s->shape = 0.0f;
    s->stereo_spread = c.spread;
    s->oversample = c.oversample ? 1 : 0;
    s->exciter = 0;
    string_excite(*s);
    const auto n = static_cast<size_t>(c.rate);
    std::vector<float> left(n), right(n);
    for (size_t i = 0; i < n; ++i) {
      const StereoSample o = string_process(*s);
      left[i] = o.left;
      right[i] = o.right;
      ASSERT_TRUE(std::isfinite(o.left) && std::isfinite(o.right)) << c.hz << " Hz, sample " << i;
    }
    const auto lag = static_cast<size_t>(std::lround(c.want_lag));
    EXPECT_GT(correlation(left, lag, n / 10, n / 3), 0.8) << c.hz << " Hz at " << c.rate;
    if (c.wrong_lag > 0.0) {
      EXPECT_LT(correlation(left, static_cast<size_t>(c.wrong_lag), n / 10, n / 3), 0.5);
    }
    EXPECT_LT(s->write_a, s->line_a.size());
    EXPECT_LT(s->write_b, s->line_b.size());
  }
}

// Frequencies written straight into the record, past every setter clamp:
// reads stay inside the line (ASan/UBSan watch the indices) and the output
// stays finite, with and without oversampling.
TEST(OscString, FrequenciesPastTheClampsStayInTheLine) {
  const float inf = std::numeric_limits<float>::infinity();
  for (const float hz : {0.0f, -440.0f, 1e-30f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 30000.0f}) {
    for (const uint8_t os : {0, 1}) {
      auto s = string_new(kRate);
      s->frequency = hz;
      s->oversample = os;
      s->stereo_spread = 1.0f;
      s->dual_detune = 1.0f;
      s->formant = 0.5f;
      s->low_cut = 0.5f;
      string_excite(*s);
      for (int i = 0; i < 2000; ++i) {
        const StereoSample o = string_process(*s);
        if (std::isfinite(hz)) {
          ASSERT_TRUE(std::isfinite(o.left) && std::isfinite(o.right)) << hz << " Hz, os " << int(os);
        }
      }
      EXPECT_LT(s->write_a, s->line_a.size());
      EXPECT_LT(s->write_b, s->line_b.size());
    }
  }
}

TEST(OscString, ExcitersFillLineA) {
  struct Case {
    uint8_t exciter;
    float envelope;  // fraction of the line written; 1 for every entry
    bool nonzero;    // something is written
  };
  const Case cases[] = {
      {0, 1.0f, true},  {1, 0.0f, true},  {2, 0.3f, true},   {3, 0.15f, true}, {4, 1.0f, true},   {5, 1.0f, true},
      {6, 0.2f, true},  {7, 0.25f, true}, {8, 0.25f, true},  {9, 0.25f, true}, {10, 0.3f, true},  {11, 0.6f, true},
      {12, 0.6f, true}, {13, 0.2f, true}, {14, 0.25f, true}, {15, 0.2f, true}, {16, 0.0f, false}, {200, 0.0f, false},
  };
  for (const Case& c : cases) {
    auto s = string_new(kRate);
    std::fill(s->line_a.begin(), s->line_a.end(), 0.7f);  // leftovers of an earlier note
    s->exciter = c.exciter;
    string_excite(*s);
    const size_t n = s->line_a.size();
    const auto e = static_cast<size_t>(c.envelope * static_cast<float>(n));
    size_t written = 0;
    for (size_t i = 0; i < n; ++i) {
      const float v = s->line_a[i];
      // The pink filter has gain: its exciters reach beyond 1.
      ASSERT_LE(std::fabs(v), c.exciter == 5 || c.exciter == 12 ? 5.0f : 1.0f) << int(c.exciter);
      if (i >= std::max<size_t>(e, 1)) {
        ASSERT_EQ(v, 0.0f) << "exciter " << int(c.exciter) << " entry " << i;
      }
      written += v != 0.0f ? 1 : 0;
    }
    EXPECT_EQ(written > 0, c.nonzero) << int(c.exciter);
    if (c.nonzero && e > 10) {
      EXPECT_GT(written, e / 2) << int(c.exciter);
    }
    EXPECT_EQ(s->line_a, s->line_b) << int(c.exciter);
    EXPECT_FALSE(string_exciter_label(c.exciter).empty() && c.exciter < 16);
  }
  auto s = string_new(kRate);
  s->exciter = 1;
  string_excite(*s);
  EXPECT_EQ(s->line_a[0], 1.0f);
  s->exciter = 4;  // bow: a ramp from -0.3
  string_excite(*s);
  EXPECT_FLOAT_EQ(s->line_a[0], -0.3f);
  EXPECT_NEAR(s->line_a[s->line_a.size() / 2], 0.0f, 1e-3f);
}

TEST(OscString, EqualiserRunsOnlyWhenAsked) {
  struct Case {
    float formant;
    float low_cut;
    bool high_a;  // A's high-shelf states move
    bool low_a;   // A's low-shelf states move
  };
  const Case cases[] = {
      {0.0f, 0.0f, false, false}, {0.6f, 0.0f, true, false}, {0.0f, 0.5f, false, true}, {1.0f, 1.0f, true, true}};
  std::vector<float> plain;
  for (const Case& c : cases) {
    auto s = plucked(kRate, 220.0f, 0.0f, 2, false);
    seed_thread_random(9);
    string_excite(*s);
    s->formant = c.formant;
    s->low_cut = c.low_cut;
    const std::vector<float> out = render_left(*s, 4000);
    const auto moved = [&](size_t from) {
      return std::any_of(s->eq.begin() + from, s->eq.begin() + from + 4, [](float v) { return v != 0.0f; });
    };
    EXPECT_EQ(moved(0), c.high_a) << c.formant << " " << c.low_cut;
    EXPECT_EQ(moved(4), c.low_a) << c.formant << " " << c.low_cut;
    if (plain.empty()) {
      plain = out;
    } else {
      EXPECT_NE(out, plain);
    }
  }
}

TEST(OscString, DualDetuneZeroHidesStringB) {
  for (const float detune : {0.0f, 0.5f}) {
    auto a = plucked(kRate, 330.0f, 0.2f, 3, false);
    a->dual_detune = detune;
    auto b = std::make_unique<StringState>(*a);
    for (size_t i = 0; i < b->line_b.size(); ++i) b->line_b[i] = (i % 7 == 0) ? 0.9f : -0.2f;
    bool same = true;
    for (int i = 0; i < 3000; ++i) {
      const StereoSample x = string_process(*a), y = string_process(*b);
      same = same && x.left == y.left && x.right == y.right;
    }
    EXPECT_EQ(same, detune == 0.0f) << detune;
  }
}

TEST(OscString, OversampledOutputIsTheMeanOfItsSteps) {
  // A silent string with constant lines: every step reads and keeps ~0.6, so
  // the mean of two steps is the value of one, not twice it.
  for (const bool os : {false, true}) {
    auto s = string_new(kRate);
    s->oversample = os ? 1 : 0;
    s->shape = 0.0f;
    std::fill(s->line_a.begin(), s->line_a.end(), 0.6f);
    string_set_tone_highpass(*s, 20.0f);
    float last = 0.0f;
    for (int i = 0; i < 20; ++i) last = string_process(*s).left;
    EXPECT_NEAR(last, 0.6f, 0.08f) << "oversample " << os;
  }
}

TEST(OscString, SettersClamp) {
  auto s = string_new(kRate);
  string_set_frequency(*s, 5.0f);
  EXPECT_EQ(s->frequency, 20.0f);
  string_set_shape(*s, 2.0f);
  EXPECT_EQ(s->shape, 1.0f);
  string_set_skew(*s, -1.0f);
  EXPECT_EQ(s->skew, 0.0f);
  string_set_formant(*s, 7.0f);
  EXPECT_EQ(s->formant, 1.0f);
  string_set_tone_lowpass(*s, 30000.0f);
  EXPECT_EQ(s->tone_lowpass, 20000.0f);
  string_set_tone_highpass(*s, 3.0f);
  EXPECT_EQ(s->tone_highpass, 20.0f);
  EXPECT_EQ(string_line_length(48000.0f), 4804u);
  EXPECT_EQ(s->line_a.size(), 4804u);
}

// ---------------------------------------------------------------------------
// Alias oscillator

std::unique_ptr<AliasState> alias_at(float hz, uint8_t waveform) {
  auto a = alias_new(kRate);
  alias_set_frequency(*a, hz);
  a->waveform = waveform;
  return a;
}

struct AliasPitchCase {
  uint64_t voices;
  float detune;
  uint8_t waveform;
  uint32_t tolerance_hz;
};

TEST(OscAlias, OneSecondAt440HzIsBoundedAndAllocationFree) {
  const AliasPitchCase cases[] = {AliasPitchCase{1, 0.0f, 0, 0}, AliasPitchCase{16, 0.1f, 0, 3},
                                  AliasPitchCase{1, 0.0f, 9, 0}, AliasPitchCase{16, 0.1f, 13, 3}};
  for (const AliasPitchCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    seed_thread_random(13);
    auto a = alias_at(440.0f, c.waveform);
    alias_set_unison(*a, c.voices, c.detune);
    alias_set_shape(*a, 0.5f);
    alias_set_formant(*a, 0.1f);
    alias_reset(*a);
    std::vector<float> mono(kSecond);
    float peak = 0.0f;
    AllocWatch::begin_counting();
    for (float& v : mono) {
      const StereoSample o = alias_process(*a);
      peak = std::max({peak, std::fabs(o.left), std::fabs(o.right)});
      v = o.left + o.right;
    }
    EXPECT_EQ(AllocWatch::end_counting(), 0u);
    ASSERT_TRUE(std::isfinite(peak));
    EXPECT_GT(peak, 0.05f);
    EXPECT_LT(peak, 4.0f);
    EXPECT_NEAR(static_cast<double>(peak_hz(mono)), 440.0, c.tolerance_hz);
  }
}

// Distinct output values of a single voice over n samples.
std::set<float> values_of(AliasState& a, size_t n) {
  std::set<float> out;
  for (size_t i = 0; i < n; ++i) {
    const StereoSample s = alias_process(a);
    EXPECT_EQ(s.left, s.right);
    out.insert(s.left);
  }
  return out;
}

TEST(OscAlias, StagesShapeTheSample) {
  struct Case {
    const char* what;
    uint8_t waveform;
    float shape;  // bit depth 15 * shape + 1
    uint8_t fold;
    uint8_t mask;
    float gate;
    std::set<float> want;  // every output value (one voice: 0.5 * sample)
  };
  const Case cases[] = {
      {"one bit rounds to -1, 0, 1", 1, 0.0f, 0, 0, 0.0f, {-0.5f, 0.0f, 0.5f}},
      {"pulse", 2, 1.0f, 0, 0, 0.0f, {-0.5f, 0.5f}},
      {"fold wraps +1 to -1", 5, 1.0f, 1, 0, 0.0f, {-0.5f}},
      {"mask keeps the low bits of 127",
       5,
       1.0f,
       0,
       0x0F,
       0.0f,
       {0.5f * 15.0f / 127.0f, 0.5f * (-127 & 0x0F) / 127.0f}},
      {"gate above the level silences", 5, 1.0f, 0, 0, 1.5f, {0.0f}},
      {"gate below the level passes", 5, 1.0f, 0, 0, 0.5f, {-0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    auto a = alias_at(1000.0f, c.waveform);
    alias_set_shape(*a, c.shape);
    a->fold = c.fold;
    a->mask = c.mask;
    a->gate = c.gate;
    EXPECT_EQ(values_of(*a, 4800), c.want) << c.what;
  }
}

TEST(OscAlias, PulseIsHighForAQuarterAndSquareForAHalf) {
  for (const auto& [waveform, duty] : {std::pair<uint8_t, double>{2, 0.25}, {5, 0.5}}) {
    auto a = alias_at(1000.0f, waveform);  // 48 samples per cycle
    size_t high = 0;
    for (uint32_t i = 0; i < kSecond; ++i) high += alias_process(*a).left > 0.0f ? 1 : 0;
    EXPECT_NEAR(static_cast<double>(high) / kSecond, duty, 0.01) << int(waveform);
  }
}

TEST(OscAlias, HoldReducesTheRate) {
  for (const float hold : {1.0f, 4.0f, 64.0f, 5.9f}) {
    auto a = alias_at(300.0f, 0);
    a->hold = hold;
    const auto want = static_cast<size_t>(hold);  // trunc
    // Skip the first run (the initial held 0 lasts hold - 1 samples).
    const float first = alias_process(*a).left;
    float prev = first;
    for (int n = 0; prev == first && n < 100000; ++n) prev = alias_process(*a).left;
    ASSERT_NE(prev, first) << "hold " << hold << ": the output never changed";
    size_t run = 1, longest = 0, shortest = 1000;
    for (int i = 0; i < 4000; ++i) {
      const float v = alias_process(*a).left;
      if (v == prev) {
        ++run;
      } else {
        longest = std::max(longest, run);
        shortest = std::min(shortest, run);
        run = 1;
      }
      prev = v;
    }
    EXPECT_EQ(longest, want) << "hold " << hold;
    EXPECT_EQ(shortest, want) << "hold " << hold;
  }
  // Every voice but voice 0 plays the held sample: with 3 voices the mix is
  // the held sample times the summed gains.
  auto a = alias_at(300.0f, 0);
  alias_set_unison(*a, 3, 0.7f);
  alias_set_spread(*a, 0.0f);
  alias_set_skew(*a, 1.0f);
  for (int i = 0; i < 1000; ++i) {
    const StereoSample s = alias_process(*a);
    ASSERT_NEAR(s.left, a->held * 1.5f / std::sqrt(3.0f), 1e-6f) << i;
  }
}

TEST(OscAlias, SilentCases) {
  // All partials 0: the additive waveform is silent.
  auto additive = alias_at(440.0f, 13);
  additive->partials.fill(0.0f);
  EXPECT_EQ(values_of(*additive, 1000), std::set<float>{0.0f});
  // Partial 2 alone sounds an octave up.
  additive->partials[1] = 0.8f;
  std::vector<float> x(kSecond);
  for (float& v : x) v = alias_process(*additive).left;
  EXPECT_EQ(peak_hz(x), 880u);

  // Alias Memory replays only what it wrote since the last restart: after
  // either restart it is silent; without one, old memory sounds.
  for (const int restart : {0, 1, 2}) {
    auto a = alias_at(440.0f, 15);
    alias_set_formant(*a, 0.3f);
    for (size_t i = 0; i < kAliasMemorySize; ++i) a->memory[i] = (i % 3 == 0) ? 0.7f : -0.4f;
    if (restart == 1) alias_reset(*a);
    if (restart == 2) alias_reset_phase(*a);
    float peak = 0.0f;
    for (int i = 0; i < 2000; ++i) peak = std::max(peak, std::fabs(alias_process(*a).left));
    EXPECT_EQ(peak == 0.0f, restart != 0) << "restart " << restart;
  }
}

TEST(OscAlias, SingleVoiceIsHalfTheSampleBothSides) {
  auto a = alias_at(440.0f, 0);
  alias_set_unison(*a, 1, 1.0f);  // no detune with one voice
  float phase = 0.0f;
  for (int i = 0; i < 2000; ++i) {
    phase += 440.0f / 48000.0f;
    if (phase >= 1.0f) phase -= 1.0f;
    const StereoSample s = alias_process(*a);
    ASSERT_EQ(s.left, s.right);
    ASSERT_NEAR(s.left, 0.5f * (2.0f * phase - 1.0f), 0.5f / 32768.0f + 1e-6f) << i;
  }
}

TEST(OscAlias, UnisonAndRestarts) {
  auto a = alias_new(kRate);
  alias_set_unison(*a, 0, 2.0f);
  EXPECT_EQ(a->unison_voices, 1u);
  EXPECT_EQ(a->unison_detune, 1.0f);
  AllocWatch::begin_counting();
  alias_set_unison(*a, 40, 0.5f);
  EXPECT_EQ(AllocWatch::end_counting(), 0u);
  EXPECT_EQ(a->unison_voices, 16u);
  EXPECT_EQ(a->phases.size(), 16u);
  for (float p : a->phases) EXPECT_TRUE(p >= 0.0f && p < 1.0f);
  alias_reset_phase(*a);
  for (float p : a->phases) EXPECT_EQ(p, 0.0f);
  alias_reset(*a);
  EXPECT_NE(a->phases[0], a->phases[1]);
  alias_set_frequency(*a, 0.0f);
  EXPECT_EQ(a->frequency, 0.1f);
  alias_set_shape(*a, 2.0f);
  EXPECT_EQ(a->bit_depth, 16.0f);
  alias_set_skew(*a, -1.0f);
  EXPECT_EQ(a->hold, 1.0f);

  // Two voices, spread 1: the left channel carries voice 0 alone, at the
  // lower detuned pitch.
  auto pair = alias_at(440.0f, 0);
  alias_set_unison(*pair, 2, 1.0f);
  auto low = alias_at(440.0f * std::pow(2.0f, -1.0f / 12.0f), 0);
  for (int i = 0; i < 500; ++i) {
    const float l = alias_process(*pair).left;
    ASSERT_NEAR(l, alias_process(*low).left, 1e-3f) << i;
  }
}

// ---------------------------------------------------------------------------
// Ten minutes of free running. To fit the test budget the runs keep the
// per-frame increment of 440 Hz at 48 kHz at a reduced frame rate (the alias
// kind 22 Hz at 2.4 kHz, the string 11 Hz at 1.2 kHz): phases, counters and
// write positions see the same motion per frame, over ten minutes of frames.

constexpr uint64_t kTenMinutes = 10ull * 60ull * 2400ull;

TEST(OscStringFreeRun, TenMinutesOfNotesStayFinite) {
  constexpr uint64_t kRateLow = 1200;
  auto s = string_new(static_cast<float>(kRateLow));
  s->frequency = 11.0f;  // written directly: below the setter's 20 Hz floor
  s->stereo_spread = 1.0f;
  s->dual_detune = 0.7f;
  s->formant = 0.4f;
  for (uint64_t i = 0; i < 600 * kRateLow; ++i) {
    if (i % kRateLow == 0) {  // a note per second, every exciter in turn, oversampling on every other
      s->exciter = static_cast<uint8_t>((i / kRateLow) % 17);
      s->oversample = static_cast<uint8_t>((i / kRateLow) % 2);
      string_excite(*s);
    }
    const StereoSample o = string_process(*s);
    if ((i & 255) == 0) {
      ASSERT_TRUE(std::isfinite(o.left) && std::isfinite(o.right)) << i;
      ASSERT_LE(std::fabs(o.left), 4.0f) << i;
      ASSERT_LT(s->write_a, s->line_a.size());
    }
  }
  s->exciter = 2;
  string_excite(*s);
  float peak = 0.0f;
  for (uint64_t i = 0; i < kRateLow / 10; ++i) peak = std::max(peak, std::fabs(string_process(*s).left));
  EXPECT_GT(peak, 0.01f);
}

TEST(OscAliasFreeRun, TenMinutesStayFiniteAndMoving) {
  auto a = alias_at(22.0f, 0);
  a->sample_rate = 2400.0f;
  alias_set_unison(*a, 4, 0.3f);
  alias_set_formant(*a, 0.3f);
  alias_set_skew(*a, 3.0f / 63.0f);
  std::set<float> late;
  for (uint64_t i = 0; i < kTenMinutes; ++i) {
    const StereoSample o = alias_process(*a);
    if ((i & 1023) == 0) {
      ASSERT_TRUE(std::isfinite(o.left) && std::isfinite(o.right)) << i;
      for (float p : a->phases) ASSERT_TRUE(p >= 0.0f && p < 1.0f) << i;
      ASSERT_LT(a->hold_counter, 4u);
    }
    if (i + 2400 >= kTenMinutes) late.insert(o.left);
  }
  EXPECT_GT(late.size(), 20u);
}

}  // namespace
}  // namespace orvane::dsp
