// The VU meter's loudness: the gated integrated reading against a two-pass
// gating over every block kept, and the pair's windows and block clock.
#include "plugins/vumeter/loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "host/alloc_watch.h"

namespace orvane::vumeter {
namespace {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();

// BS.1770 gating over the kept blocks, two passes.
double two_pass(const std::vector<double>& blocks) {
  double sum = 0.0;
  size_t n = 0;
  for (double p : blocks)
    if (p >= LoudnessGate::kAbsoluteGate) {
      sum += p;
      ++n;
    }
  if (n == 0) return kNegInf;
  const double threshold = 0.1 * sum / static_cast<double>(n);
  double kept = 0.0;
  size_t m = 0;
  for (double p : blocks)
    if (p >= LoudnessGate::kAbsoluteGate && p >= threshold) {
      kept += p;
      ++m;
    }
  return m == 0 ? kNegInf : 10.0 * std::log10(kept / static_cast<double>(m)) - 0.691;
}

double power_of_lufs(double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); }

// Sequences of a few distinct levels, checked after every block: the gates
// decide exactly as the two passes do.
TEST(LoudnessGate, MatchesTwoPassGatingAfterEveryBlock) {
  struct Case {
    const char* what;
    std::vector<double> lufs;
  };
  const Case cases[] = {
      {"one block", {-23.0}},
      {"all below -70", {-71, -80, -90, -70.001}},
      {"exactly at the gate", {-70.0, -70.0}},
      {"loud then much quieter", {-10, -10, -10, -10, -45, -45, -45, -45, -45, -45, -45, -45}},
      {"quiet then loud", {-45, -45, -45, -45, -10, -10}},
      {"louder than the top bin", {45, 50, -20, 45}},
      {"stepped", {-30, -30, -20, -20, -40, -40, -25, -25, -60, -60, -80, -10}},
  };
  for (const Case& c : cases) {
    LoudnessGate gate;
    std::vector<double> powers;
    for (double l : c.lufs) {
      powers.push_back(power_of_lufs(l));
      gate.add(powers.back());
      const double want = two_pass(powers);
      if (std::isinf(want)) {
        EXPECT_EQ(gate.integrated(), want) << c.what << " after " << powers.size();
      } else {
        EXPECT_NEAR(gate.integrated(), want, 1e-9) << c.what << " after " << powers.size();
      }
    }
  }
}

// Long random sequences: only blocks within one bin (0.01 dB) of the
// relative threshold are decided together, which moves a reading over
// thousands of blocks by far less than 0.01 LU.
TEST(LoudnessGate, MatchesTwoPassGatingOverLongRandomSequences) {
  std::mt19937 rng(3);
  for (const double spread : {95.0, 20.0, 3.0}) {
    std::uniform_real_distribution<double> level(-25.0 - spread, -25.0);
    LoudnessGate gate;
    std::vector<double> powers;
    for (int i = 1; i <= 6000; ++i) {
      powers.push_back(power_of_lufs(level(rng)));
      gate.add(powers.back());
      if (i % 1000 == 0) {
        EXPECT_NEAR(gate.integrated(), two_pass(powers), 0.01) << spread << " dB, " << i;
      }
    }
  }
}

TEST(LoudnessGate, IgnoresNonFiniteAndClearsToNothing) {
  LoudnessGate gate;
  gate.add(std::numeric_limits<double>::quiet_NaN());
  gate.add(std::numeric_limits<double>::infinity());
  gate.add(0.0);
  EXPECT_EQ(gate.blocks(), 0u);
  EXPECT_EQ(gate.integrated(), kNegInf);
  gate.add(power_of_lufs(-23.0));
  EXPECT_NEAR(gate.integrated(), -23.0, 1e-9);
  gate.clear();
  EXPECT_EQ(gate.blocks(), 0u);
  EXPECT_EQ(gate.integrated(), kNegInf);
}

std::vector<float> sine(size_t n, double hz, double fs, double amplitude) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / fs));
  return v;
}

// A full-scale 997 Hz sine reads -3.01 LUFS on both channels (the channel
// mean), -6.02 on one channel with the other silent.
TEST(StereoLoudness, ChannelMeanOfAFullScaleSine) {
  const std::vector<float> s = sine(48000 * 4, 997, 48000, 1.0);
  const std::vector<float> silence(s.size(), 0.0f);
  StereoLoudness both(48000), one(48000);
  both.feed(s, s);
  one.feed(s, silence);
  EXPECT_NEAR(both.momentary(), -3.01, 0.01);
  EXPECT_NEAR(both.short_term(), -3.01, 0.01);
  EXPECT_NEAR(both.integrated(), -3.01, 0.01);
  EXPECT_NEAR(one.momentary(), -6.02, 0.01);
  EXPECT_NEAR(one.integrated(), -6.02, 0.01);
}

// Blocks are 400 ms every 100 ms: the first gating block ends at the first
// 100 ms boundary at which 400 ms have been fed; before it the integrated
// reading is minus infinity while momentary already reads.
TEST(StereoLoudness, FirstBlockAfterFourHundredMilliseconds) {
  StereoLoudness l(48000);
  EXPECT_EQ(l.block_step(), 4800u);
  const std::vector<float> s = sine(19199, 997, 48000, 0.5);
  l.feed(s, s);
  EXPECT_EQ(l.integrated(), kNegInf);
  EXPECT_GT(l.momentary(), -20.0);
  const std::vector<float> one = sine(1, 997, 48000, 0.5);
  l.feed(one, one);
  EXPECT_EQ(l.gate().blocks(), 1u);
  EXPECT_GT(l.integrated(), -20.0);
  // Then one block every 4800 samples.
  const std::vector<float> more = sine(4800 * 3, 997, 48000, 0.5);
  l.feed(more, more);
  EXPECT_EQ(l.gate().blocks(), 4u);
  l.reset();
  EXPECT_EQ(l.gate().blocks(), 0u);
  EXPECT_EQ(l.integrated(), kNegInf);
  EXPECT_EQ(l.momentary(), kNegInf);
}

TEST(StereoLoudness, FeedsOnlyTheCommonLengthAndNeverAllocates) {
  StereoLoudness l(44100);
  const std::vector<float> a = sine(44100 * 2, 440, 44100, 0.3), b = sine(1000, 440, 44100, 0.3);
  testhost::AllocWatch::begin_counting();
  for (int i = 0; i < 30; ++i) l.feed(a, a);
  l.feed(a, b);
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
  EXPECT_EQ(l.gate().blocks(), (30 * 44100 * 2 + 1000) / 4410 - 3);
}

}  // namespace
}  // namespace orvane::vumeter
