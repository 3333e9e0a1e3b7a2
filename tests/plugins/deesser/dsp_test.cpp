// The de-esser's detector on its own: the window length a Sharpness gives,
// what silence and odd buffers do, and the dither's fresh seeds.
#include "plugins/deesser/dsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace orvane::deesser {
namespace {

TEST(DeesserDsp, SharpnessGivesTheWindowLength) {
  const std::pair<double, uint32_t> cases[] = {{0.0, 2},    {0.01, 2}, {0.05, 2}, {0.06, 2}, {0.07, 3},
                                               {0.0625, 3}, {0.5, 20}, {1.0, 40}, {-1.0, 2}, {2.0, 40}};
  for (const auto& [sharpness, n] : cases) EXPECT_EQ(window_length(sharpness), n) << sharpness;
}

std::vector<float> tone(size_t n, double hz, double amplitude, double rate = 48000.0) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i)
    x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
  return x;
}

// Digital silence never freezes the detector: it becomes a trace of noise,
// and so does the output, below about 5.1e-8.
TEST(DeesserDsp, SilenceComesOutAsATraceOfNoise) {
  DeesserDsp dsp = new_dsp_defaults();
  std::vector<float> left(4096, 0.0f), right(4096, 0.0f);
  dsp.process(left, right, DeesserParams{});
  float peak = 0.0f;
  size_t nonzero = 0;
  for (const std::vector<float>* x : {&left, &right}) {
    for (float s : *x) {
      ASSERT_TRUE(std::isfinite(s));
      peak = std::max(peak, std::fabs(s));
      nonzero += s != 0.0f;
    }
  }
  EXPECT_LT(peak, 5.1e-8f);
  EXPECT_GT(nonzero, 4000u);
}

// A block of no samples changes nothing, not even the phase; buffers of
// different lengths are processed over the shorter, in both channels.
TEST(DeesserDsp, EmptyAndUnevenBlocks) {
  DeesserDsp dsp = new_dsp_defaults();
  const DeesserDsp before = dsp;
  std::vector<float> none;
  std::vector<float> some = tone(16, 9000.0, 0.5);
  dsp.process(none, some, DeesserParams{});
  EXPECT_EQ(dsp.flip, before.flip);
  EXPECT_EQ(dsp.channels[0].noise, before.channels[0].noise);
  EXPECT_EQ(some, tone(16, 9000.0, 0.5));

  std::vector<float> left = tone(100, 9000.0, 0.5), right = tone(61, 9000.0, 0.5);
  const std::vector<float> untouched = tone(100, 9000.0, 0.5);
  dsp.process(left, right, DeesserParams{});
  for (size_t i = 61; i < 100; ++i) ASSERT_EQ(left[i], untouched[i]) << i;
  EXPECT_NE(left[60], untouched[60]);
  EXPECT_NE(right[60], untouched[60]);
  EXPECT_FALSE(dsp.flip) << "61 samples leave the phase turned";
}

// Every new detector and every reset draws fresh noise states, so two runs
// over the same input differ, but only in the last bits.
TEST(DeesserDsp, ResetDrawsFreshDitherAndKeepsTheRate) {
  DeesserDsp a = new_dsp_defaults();
  a.sample_rate = 44100.0;
  DeesserDsp b = new_dsp_defaults();
  b.sample_rate = 44100.0;
  EXPECT_NE(a.channels[0].noise, b.channels[0].noise);
  EXPECT_NE(a.channels[0].noise, a.channels[1].noise);

  // No exact zero in the input: a zero would enter the detector as a trace
  // of each run's own noise, and the runs would part by more than the dither.
  std::vector<float> input = tone(2049, 7000.0, 0.3, 44100.0);
  input.erase(input.begin());
  std::vector<float> la = input, ra = input, lb = input, rb = input;
  a.process(la, ra, DeesserParams{});
  b.process(lb, rb, DeesserParams{});
  size_t differ = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    differ += la[i] != lb[i];
    ASSERT_NEAR(la[i], lb[i], 2.5e-7 * std::fabs(la[i]) + 1e-30) << i;
  }
  EXPECT_GT(differ, 100u);

  const uint32_t noise = a.channels[0].noise;
  reset_detector(a);
  EXPECT_EQ(a.sample_rate, 44100.0);
  EXPECT_NE(a.channels[0].noise, noise);
  EXPECT_TRUE(a.flip);
  EXPECT_EQ(a.channels[0].ratio_a, 1.0);
  EXPECT_EQ(a.channels[1].lowpass_b, 0.0);
  EXPECT_EQ(a.channels[0].samples, (std::array<double, kMaxWindow + 1>{}));
}

// The detector written out plainly, sample by sample, every slope computed
// afresh: the reference the optimised detector must match bit for bit.
struct PlainChannel {
  double samples[kMaxWindow + 1] = {};
  double slopes[kMaxWindow + 1] = {};
  double ratio[2] = {1.0, 1.0};
  double lowpass[2] = {0.0, 0.0};
  uint32_t noise = 0;
};

struct PlainDetector {
  double rate = 48000.0;
  PlainChannel ch[2];
  bool flip = true;

  void process(std::vector<float>& left, std::vector<float>& right, const DeesserParams& p) {
    const uint32_t n = window_length(p.sharpness);
    const double nd = n;
    const double gain =
        (p.intensity * p.intensity) * (p.intensity * p.intensity) * p.intensity * (8192.0 / (rate / 44100.0));
    const double speed = 0.1 / nd;
    const double ceiling = 1.0 / (p.depth + 0.0001);
    for (size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
      for (int c = 0; c < 2; ++c) {
        PlainChannel& h = ch[c];
        float& out = c == 0 ? left[i] : right[i];
        double x = out;
        if (std::fabs(x) < 1.18e-23) x = static_cast<double>(h.noise) * 1.18e-17;
        h.samples[0] = x;
        for (uint32_t j = n; j >= 1; --j) h.samples[j] = h.samples[j - 1];
        h.slopes[1] = (h.samples[1] - h.samples[2]) / 1.3 * (h.samples[1] - h.samples[2]);
        for (uint32_t j = n - 1; j >= 2; --j)
          h.slopes[j] = (h.samples[j - 1] - h.samples[j]) / 1.3 * (h.samples[j] - h.samples[j + 1]);
        double sense = std::fabs(h.slopes[1] - h.slopes[2]) * nd * nd;
        for (uint32_t j = n - 1; j >= 1; --j) {
          const double m = std::fabs(h.slopes[j] - h.slopes[j + 1]) * nd * nd;
          if (m < 1.0) sense *= m;
        }
        const double t = std::min(gain, 1.0 + gain * gain * sense);
        const int phase = flip ? 0 : 1;
        h.lowpass[phase] = p.filter * x + h.lowpass[phase] * (1.0 - p.filter);
        h.ratio[phase] = h.ratio[phase] * (1.0 - speed) + t * speed;
        if (h.ratio[phase] > ceiling) h.ratio[phase] = ceiling;
        double y = h.ratio[phase] > 1.0 ? h.lowpass[phase] + (x - h.lowpass[phase]) / h.ratio[phase] : x;
        if (p.monitor) y = x - y;
        h.noise ^= h.noise << 13;
        h.noise ^= h.noise >> 17;
        h.noise ^= h.noise << 5;
        if (y != 0.0) {
          const int e = std::ilogb(y);
          y = y + std::ldexp(1.0, e + 62) * ((static_cast<double>(h.noise) - 2147483647.0) * 5.5e-36);
        }
        out = static_cast<float>(y);
      }
      flip = !flip;
    }
  }
};

// Blocks of every length with the settings changing between them (the
// window growing and shrinking, Monitor on and off), over noise, a tone and
// stretches of silence: the detector gives what the plain reference gives,
// bit for bit.
TEST(DeesserDsp, MatchesThePlainDetectorAcrossSettingChanges) {
  DeesserDsp dsp = new_dsp_defaults();
  dsp.sample_rate = 44100.0;
  PlainDetector plain;
  plain.rate = 44100.0;
  for (int c = 0; c < 2; ++c) plain.ch[c].noise = dsp.channels[c].noise;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int b = 0; b < 300; ++b) {
    DeesserParams p;
    p.sharpness = (b % 13) / 12.0;
    p.intensity = 0.2 + 0.2 * (b % 5);
    p.depth = (b % 3) / 3.0;
    p.filter = (b % 4) / 4.0;
    p.monitor = b % 7 == 0;
    const size_t n = (b * 37) % 257;
    std::vector<float> left(n), right(n);
    for (size_t i = 0; i < n; ++i) {
      left[i] = b % 11 == 0 ? 0.0f : 0.5f * unit(rng);
      right[i] = static_cast<float>(0.3 * std::sin(2.9 * static_cast<double>(i) + b));
    }
    std::vector<float> ref_left = left, ref_right = right;
    dsp.process(left, right, p);
    plain.process(ref_left, ref_right, p);
    ASSERT_EQ(left, ref_left) << "block " << b;
    ASSERT_EQ(right, ref_right) << "block " << b;
  }
}

// The ring-based detector against the plain one that shifts its histories
// every sample: the same output and the same channel state, bit for bit, for
// windows around the smallest the rings take and the largest, on sibilant
// bursts, loud noise and near-silence, while Sharpness moves between blocks
// (a shrinking window leaves stale history past its end that a growing one
// reads again) and blocks have odd lengths.
TEST(DeesserDsp, RingDetectorMatchesTheShiftingOne) {
  struct Material {
    const char* what;
    float level;
    double burst_hz;  // 0: steady
  };
  const Material materials[] = {
      {"loud noise", 0.9f, 0.0}, {"sibilant bursts", 0.5f, 6.0}, {"near silence", 1e-6f, 0.0}};
  const std::vector<std::vector<double>> sharpness_runs = {
      {0.1, 0.1}, {0.5}, {1.0}, {1.0, 0.25, 1.0, 0.05, 0.6}, {0.075, 0.125, 0.1, 0.9}};
  std::mt19937 rng(4);
  for (const Material& m : materials) {
    for (const std::vector<double>& run : sharpness_runs) {
      SCOPED_TRACE(std::string(m.what) + ", first sharpness " + std::to_string(run[0]));
      const size_t frames = 6000;
      std::normal_distribution<float> white(0.0f, m.level);
      std::vector<float> left(frames), right(frames);
      for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        const float gate =
            m.burst_hz == 0.0 ? 1.0f : (std::sin(2.0 * std::numbers::pi * m.burst_hz * t) > 0.3 ? 1.0f : 0.05f);
        left[i] = white(rng) * gate;
        right[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 7000.0 * t)) * gate + white(rng) * 0.1f;
      }
      DeesserDsp rings = new_dsp_defaults();
      DeesserDsp plain = rings;
      std::vector<float> rl = left, rr = right, pl = left, pr = right;
      std::uniform_int_distribution<size_t> block(1, 900);
      DeesserParams params;
      size_t step = 0;
      for (size_t at = 0; at < frames; ++step) {
        const size_t n = std::min(block(rng), frames - at);
        params.sharpness = run[step % run.size()];
        params.monitor = step % 5 == 3;
        rings.process(std::span(rl).subspan(at, n), std::span(rr).subspan(at, n), params);
        plain.process_shifting(std::span(pl).subspan(at, n), std::span(pr).subspan(at, n), params);
        at += n;
        for (size_t c = 0; c < 2; ++c) {
          ASSERT_EQ(rings.channels[c].samples, plain.channels[c].samples) << "after " << at;
          ASSERT_EQ(rings.channels[c].slopes, plain.channels[c].slopes) << "after " << at;
          ASSERT_EQ(rings.channels[c].ratio_a, plain.channels[c].ratio_a);
          ASSERT_EQ(rings.channels[c].ratio_b, plain.channels[c].ratio_b);
        }
      }
      for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(rl[i], pl[i]) << "left " << i;
        ASSERT_EQ(rr[i], pr[i]) << "right " << i;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::deesser
