// The half-band interpolator and decimator: taps, impulse responses, delay
// and DC gain of the pair.
#include "plugins/equalizer/halfband.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

namespace orvane::equalizer {
namespace {

TEST(EqHalfband, TapsAreAHannWindowedHalfBandNormalisedToTheirGain) {
  const auto interp = halfband_taps(2.0f), decim = halfband_taps(1.0f);
  EXPECT_NEAR(std::accumulate(interp.begin(), interp.end(), 0.0f), 2.0f, 1e-6f);
  EXPECT_NEAR(std::accumulate(decim.begin(), decim.end(), 0.0f), 1.0f, 1e-6f);
  for (uint32_t i = 0; i < kHalfbandTaps; ++i) {
    const int d = static_cast<int>(i) - 31;
    if (d != 0 && d % 2 == 0) {
      EXPECT_EQ(interp[i], 0.0f) << i;
    }
    EXPECT_NEAR(decim[i], interp[i] / 2.0f, 1e-7f) << i;
  }
  EXPECT_NEAR(interp[31], 1.0000018f, 1e-6f);
  EXPECT_NEAR(interp[30], 0.634988f, 1e-6f);
  EXPECT_NEAR(interp[28], -0.207341f, 1e-6f);
  EXPECT_NEAR(interp[26], 0.119325f, 1e-6f);
  EXPECT_EQ(interp[0], 0.0f);
}

TEST(EqHalfband, TheInterpolatorsImpulseGivesItsTaps) {
  HalfbandInterpolator f;
  for (uint32_t n = 0; n < 32; ++n) {
    const auto [even, odd] = f.step(n == 0 ? 1.0f : 0.0f);
    EXPECT_FLOAT_EQ(even, f.taps()[2 * n]) << n;
    EXPECT_FLOAT_EQ(odd, n == 15 ? f.taps()[31] : 0.0f) << n;
  }
}

TEST(EqHalfband, ThePairDelaysAnImpulseByThirtyAndAHalfSamples) {
  HalfbandInterpolator up;
  HalfbandDecimator down;
  std::vector<float> out;
  for (int n = 0; n < 80; ++n) {
    const auto [a, b] = up.step(n == 0 ? 1.0f : 0.0f);
    out.push_back(down.step(a, b));
  }
  EXPECT_NEAR(out[30], 0.634989f, 1e-5f);
  EXPECT_NEAR(out[31], 0.634989f, 1e-5f);
  EXPECT_NEAR(out[29], -0.207341f, 1e-5f);
  EXPECT_NEAR(out[32], -0.207341f, 1e-5f);
  for (int n = 0; n < 80; ++n) {
    if (n < 30 - 31 + 1 || n > 30 + 31) {
      EXPECT_EQ(out[n], 0.0f) << n;
    }
  }
}

TEST(EqHalfband, ConstantInputLeavesAtUnityAndResetForgets) {
  HalfbandInterpolator up;
  HalfbandDecimator down;
  float y = 0.0f;
  for (int n = 0; n < 200; ++n) {
    const auto [a, b] = up.step(1.0f);
    y = down.step(a, b);
  }
  EXPECT_NEAR(y, 1.0f, 1e-5f);
  up.reset();
  down.reset();
  const auto [a, b] = up.step(0.0f);
  EXPECT_EQ(down.step(a, b), 0.0f);
}

// Whole spans through both filters give exactly what sample steps give, and
// leave the same history: spans shorter than, equal to and longer than a
// vector group (of four, and of eight where the processor has AVX2) and the
// filters' internal span, one after another.
TEST(EqHalfband, SpansMatchSampleSteps) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "eight lanes" : "four lanes");
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    HalfbandInterpolator up_run, up_step;
    HalfbandDecimator down_run, down_step;
    up_run.set_wide(wide);
    down_run.set_wide(wide);
    for (const size_t n : {1u, 3u, 4u, 5u, 63u, 64u, 65u, 200u, 7u, 129u, 8u, 12u, 15u, 76u}) {
      SCOPED_TRACE(n);
      std::vector<float> in(n);
      for (float& x : in) x = d(rng);
      std::vector<float> doubled(2 * n), expected(2 * n);
      up_run.run(in.data(), doubled.data(), n);
      for (size_t i = 0; i < n; ++i) std::tie(expected[2 * i], expected[2 * i + 1]) = up_step.step(in[i]);
      for (size_t i = 0; i < 2 * n; ++i) ASSERT_EQ(doubled[i], expected[i]) << i;
      // The decimator hears unrelated noise so its own taps show.
      for (float& x : doubled) x = d(rng);
      std::vector<float> out(n);
      down_run.run(doubled.data(), out.data(), n);
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], down_step.step(doubled[2 * i], doubled[2 * i + 1])) << i;
    }
  }
}

}  // namespace
}  // namespace orvane::equalizer
