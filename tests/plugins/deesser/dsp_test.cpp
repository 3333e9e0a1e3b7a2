// The de-esser's detector on its own: the window length a Sharpness gives,
// what silence and odd buffers do, and the dither's fresh seeds.
#include "plugins/deesser/dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace orvane::deesser {
namespace {

TEST(DeesserDsp, SharpnessGivesTheWindowLength) {
  const std::pair<double, uint32_t> cases[] = {{0.0, 2},  {0.01, 2},  {0.05, 2},  {0.06, 2}, {0.07, 3},
                                               {0.0625, 3}, {0.5, 20}, {1.0, 40}, {-1.0, 2}, {2.0, 40}};
  for (const auto& [sharpness, n] : cases) EXPECT_EQ(window_length(sharpness), n) << sharpness;
}

std::vector<float> tone(size_t n, double hz, double amplitude, double rate = 48000.0) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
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

}  // namespace
}  // namespace orvane::deesser
