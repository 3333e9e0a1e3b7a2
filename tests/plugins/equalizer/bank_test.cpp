// The band bank: bypass, gains, channel lengths, mid/side round trip, the
// lists of active bands, automatic gain and solo exclusion.
#include "plugins/equalizer/bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace orvane::equalizer {
namespace {

constexpr float kRate = 48000.0f;

std::vector<float> noise(size_t n, uint32_t seed, float amplitude = 0.5f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-amplitude, amplitude);
  std::vector<float> x(n);
  for (float& v : x) v = d(rng);
  return x;
}

EqBandParams band(float freq, float gain, uint8_t placement = 0) {
  EqBandParams p;
  p.freq = freq;
  p.gain = gain;
  p.placement = placement;
  p.on = true;
  return p;
}

TEST(EqBandBank, BypassLeavesBuffersAndAutomaticGainAlone) {
  EqBandBank bank(kRate, 512);
  eq_bands_set_band(bank, 0, band(1000, 12));
  bank.bypass = true;
  bank.auto_gain = true;
  bank.input_gain = 2.0f;
  const std::vector<float> l0 = noise(512, 1), r0 = noise(512, 2);
  std::vector<float> l = l0, r = r0;
  eq_bands_process_stereo(bank, l, r, {});
  eq_bands_analyse_stereo(bank, l, r, {});
  eq_bands_process_mono(bank, l, {});
  EXPECT_EQ(l, l0);
  EXPECT_EQ(r, r0);
  EXPECT_EQ(bank.auto_gain_value, 1.0f);
  EXPECT_EQ(bank.in_level, 0.0f);
}

TEST(EqBandBank, WithNoBandOnOnlyTheGainStagesApply) {
  EqBandBank bank(kRate, 512);
  bank.input_gain = 0.5f;
  bank.output_gain = 3.0f;
  bank.phase_invert = true;
  const std::vector<float> l0 = noise(512, 3);
  std::vector<float> l = l0, r = l0;
  eq_bands_process_stereo(bank, l, r, {});
  for (size_t i = 0; i < l.size(); ++i) ASSERT_FLOAT_EQ(l[i], -1.5f * l0[i]) << i;
}

TEST(EqBandBank, AStereoPairOfUnequalLengthsIsProcessedOverTheShorter) {
  EqBandBank bank(kRate, 512);
  eq_bands_set_band(bank, 0, band(1000, 12));
  bank.output_gain = 2.0f;
  const std::vector<float> l0 = noise(512, 4);
  std::vector<float> l = l0, r(480, 0.25f);
  eq_bands_process_stereo(bank, l, r, {});
  for (size_t i = 480; i < 512; ++i) EXPECT_EQ(l[i], l0[i]) << i;
  EXPECT_NE(l[100], l0[100]);
}

TEST(EqBandBank, AZeroDecibelMidBandGivesTheInputBack) {
  EqBandBank bank(kRate, 512);
  eq_bands_set_band(bank, 3, band(1000, 0, 3));
  EXPECT_EQ(bank.ms_count, 1u);
  EXPECT_EQ(bank.lr_count, 0u);
  const std::vector<float> l0 = noise(512, 5), r0 = noise(512, 6);
  std::vector<float> l = l0, r = r0;
  eq_bands_process_stereo(bank, l, r, {});
  for (size_t i = 0; i < l.size(); ++i) {
    ASSERT_NEAR(l[i], l0[i], 1e-6f) << i;
    ASSERT_NEAR(r[i], r0[i], 1e-6f) << i;
  }
}

TEST(EqBandBank, ListsFollowOnAndPlacementInBandOrder) {
  EqBandBank bank(kRate, 64);
  eq_bands_set_band(bank, 9, band(1000, 3, 1));
  eq_bands_set_band(bank, 2, band(500, 3, 4));
  eq_bands_set_band(bank, 5, band(500, 3, 0));
  ASSERT_EQ(bank.lr_count, 2u);
  EXPECT_EQ(bank.lr_bands[0], 5);
  EXPECT_EQ(bank.lr_bands[1], 9);
  ASSERT_EQ(bank.ms_count, 1u);
  EXPECT_EQ(bank.ms_bands[0], 2);
  // Left to mid: the band moves lists and its chains restart.
  std::vector<float> l = noise(64, 7), r = noise(64, 8);
  eq_bands_process_stereo(bank, l, r, {});
  eq_bands_set_band(bank, 9, band(1000, 3, 3));
  EXPECT_EQ(bank.lr_count, 1u);
  EXPECT_EQ(bank.ms_count, 2u);
  EXPECT_EQ(bank.bands[9].sections_a.sections[0].y1, 0.0f);
  // Index 32 does nothing.
  eq_bands_set_band(bank, 32, band(1000, 3));
  EXPECT_EQ(bank.lr_count + bank.ms_count, 3u);
  // Switched off, the band runs on while its old chains fade out (4 ms),
  // then leaves its list.
  EqBandParams off = band(1000, 3);
  off.on = false;
  eq_bands_set_band(bank, 5, off);
  EXPECT_EQ(bank.lr_count, 1u);
  for (uint32_t k = 0; k * 64 < eq_band_fade_length(kRate); ++k) {
    EXPECT_EQ(bank.lr_count, 1u) << "after " << k * 64 << " samples";
    std::vector<float> fl = noise(64, 20 + k), fr = noise(64, 40 + k);
    eq_bands_process_stereo(bank, fl, fr, {});
  }
  EXPECT_EQ(bank.lr_count, 0u);
}

// With the output 20 dB above the input, the automatic gain aims at the
// -12 dB clamp; switched off, it glides back to unity.
TEST(EqBandBank, AutomaticGainCompensatesWithinTwelveDecibels) {
  EqBandBank bank(kRate, 480);
  bank.auto_gain = true;
  bank.output_gain = 10.0f;  // the output stage's own gain is after the measurement
  eq_bands_set_band(bank, 0, band(1000, 24, 0));
  EqBandParams lowshelf = band(20000, 24, 0);
  lowshelf.band_type = 3;
  lowshelf.q = 0.7f;
  eq_bands_set_band(bank, 0, lowshelf);  // +24 dB everywhere below 20 kHz: ~20 dB louder
  for (int i = 0; i < 400; ++i) {
    std::vector<float> l = noise(480, 10 + i, 0.01f), r = l;
    eq_bands_process_stereo(bank, l, r, {});
  }
  EXPECT_NEAR(20.0f * std::log10(bank.auto_gain_value), -12.0f, 0.1f);
  bank.auto_gain = false;
  for (int i = 0; i < 100; ++i) {
    std::vector<float> l = noise(480, 900 + i, 0.01f), r = l;
    eq_bands_process_stereo(bank, l, r, {});
  }
  EXPECT_NEAR(bank.auto_gain_value, 1.0f, 1e-3f);
}

TEST(EqBandBank, TheExcludedBandIsSkippedAsIfOff) {
  EqBandBank a(kRate, 256), b(kRate, 256);
  eq_bands_set_band(a, 4, band(1000, 9, 3));
  eq_bands_set_band(a, 6, band(300, -6));
  eq_bands_set_band(b, 6, band(300, -6));
  const std::vector<float> l0 = noise(256, 20), r0 = noise(256, 21);
  std::vector<float> la = l0, ra = r0, lb = l0, rb = r0;
  eq_bands_process_stereo(a, la, ra, {}, 4);
  eq_bands_process_stereo(b, lb, rb, {});
  for (size_t i = 0; i < la.size(); ++i) {
    ASSERT_NEAR(la[i], lb[i], 1e-6f);
    ASSERT_NEAR(ra[i], rb[i], 1e-6f);
  }
}

TEST(EqBandBank, AnalysisAppliesOnlyTheInputGainAndGlidesByTheBlockLength) {
  EqBandBank bank(kRate, 4096);
  eq_bands_set_band(bank, 0, band(1000, 6));
  eq_bands_set_band(bank, 0, band(2000, 6));  // glides from 1000 to 2000
  bank.input_gain = 0.5f;
  bank.output_gain = 4.0f;
  const std::vector<float> l0 = noise(4096, 30);
  std::vector<float> l = l0, r = l0;
  eq_bands_analyse_stereo(bank, l, r, {});
  for (size_t i = 0; i < l.size(); ++i) ASSERT_EQ(l[i], 0.5f * l0[i]);
  // 4096 samples are 128 updates of 32: as far as processing would glide.
  float want = 1000.0f;
  for (int i = 0; i < 128; ++i) want += (2000.0f - want) * (1.0f - bank.param_coef);
  EXPECT_NEAR(bank.bands[0].freq, want, 0.05f);
  EXPECT_EQ(bank.bands[0].designed_freq, 0.0f) << "analysis designed the chains";
}

}  // namespace
}  // namespace orvane::equalizer
