// The band filter designs against a double-precision cookbook reference, and
// the rules of cascade shape, clamps, in-place updates, detectors and the two
// response evaluations.
#include "plugins/equalizer/coefficients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "eq_reference.h"

namespace orvane::equalizer {
namespace {

double cascade_db(const BiquadCascade& c, float f, float fs) {
  double sum = 0.0;
  for (const BiquadSection& s : c) sum += section_magnitude_db(s, f, fs);
  return sum;
}

struct DesignCase {
  uint8_t type;
  uint8_t slope;
  float freq;
  float q;
  float gain;
  uint32_t sections;
};

// Every type at several slopes: the section count, and the summed section
// levels against the reference cascade across the audio band.
TEST(EqBandCoefficients, EveryTypeAndSlopeMatchesTheCookbookCascade) {
  const DesignCase cases[] = {
      {0, 0, 1000, 0.707f, 0, 1}, {0, 2, 500, 1.0f, 0, 4},   {0, 4, 2000, 3.0f, 0, 16},  {1, 0, 1000, 1.0f, 6, 1},
      {1, 1, 250, 2.0f, -9, 2},   {1, 4, 4000, 0.5f, 12, 8}, {2, 3, 120, 0.8f, 0, 8},    {2, 4, 400, 5.0f, 0, 16},
      {3, 2, 200, 0.7f, 6, 4},    {4, 0, 6000, 1.0f, -6, 1}, {4, 4, 3000, 0.9f, 9, 8},   {5, 0, 1000, 4.0f, 0, 1},
      {6, 1, 700, 1.5f, 0, 2},    {7, 2, 1000, 0.7f, 8, 8},  {7, 4, 500, 0.7f, -12, 16}, {0, 1, 800, 4.0f, 0, 2},
      {2, 3, 150, 24.0f, 0, 8},   {0, 3, 5000, 1.5f, 0, 8},  {3, 4, 300, 24.0f, 12, 8},  {4, 2, 2000, 6.0f, -9, 4},
      {7, 3, 800, 4.0f, 6, 16},   {9, 0, 1500, 1.0f, 5, 1},  // codes above 7 build a bell
  };
  const float fs = 48000.0f;
  for (const DesignCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " slope " << int(c.slope));
    const BiquadCascade got = eq_band_coefficients(c.type, c.slope, fs, c.freq, c.q, c.gain);
    EXPECT_EQ(got.count, c.sections);
    for (const BiquadSection& s : got) EXPECT_EQ(s.x1 + s.x2 + s.y1 + s.y2, 0.0f);
    const auto want = reference::cascade(c.type == 9 ? 1 : c.type, c.slope, fs, c.freq, c.q, c.gain);
    for (double f : reference::log_frequencies(25.0, 20000.0, 60)) {
      // The notch's centre is a zero of the response; skip its deep valley.
      if (c.type == 5 && std::abs(std::log2(f / c.freq)) < 0.05) continue;
      const double want_db = reference::response_db(want, f, fs);
      if (want_db < -100.0) continue;
      // 32-bit coefficients of steep low cascades drift a little in their stop band.
      EXPECT_NEAR(cascade_db(got, static_cast<float>(f), fs), want_db, 0.02 + 3e-3 * std::abs(want_db)) << f << " Hz";
    }
  }
}

TEST(EqBandCoefficients, SlopeFourLowPassUsesTheButterworthQsAndIgnoresTheBandQ) {
  const BiquadCascade a = eq_band_coefficients(0, 4, 48000.0f, 1000.0f, 0.3f, 0.0f);
  const BiquadCascade b = eq_band_coefficients(0, 4, 48000.0f, 1000.0f, 12.0f, 0.0f);
  ASSERT_EQ(a.count, 16u);
  for (uint32_t k = 0; k < 16; ++k) EXPECT_TRUE(a.sections[k].same_coefficients(b.sections[k])) << k;
  // Stage Qs rise from just above 0.5 to about 10.2: the last stage peaks.
  EXPECT_FALSE(a.sections[0].same_coefficients(a.sections[15]));
  EXPECT_GT(section_magnitude_db(a.sections[15], 1000.0f, 48000.0f), 19.0f);
  EXPECT_LT(section_magnitude_db(a.sections[0], 1000.0f, 48000.0f), -5.0f);
}

// A steep low- or high-pass, shelf or tilt with a resonant Q rings once, not
// once per stage: nowhere does it rise above the same band at Q 1 by more
// than its first section rises above that section at Q 1, and a cut lifts
// its corner by at most one section's gain there (20 log10 Q, +1 dB of
// slack). At Q 1 or below every stage is the one-stage design, as stored
// sessions have always sounded. (Before, a low-pass of slope 3 at Q 24
// gained 221 dB at its corner, a low shelf of slope 4 at Q 24 and 24 dB
// about 160 dB.)
TEST(EqBandCoefficients, ASteepBandsQResonatesOnceWhateverItsSlope) {
  const float fs = 48000.0f;
  const std::vector<double> grid = reference::log_frequencies(10.0, 21000.0, 2500);
  const auto peak_db = [&](const BiquadSection* begin, const BiquadSection* end) {
    double peak = -1e9;
    for (double f : grid) {
      double sum = 0.0;
      for (const BiquadSection* s = begin; s != end; ++s) sum += section_magnitude_db(*s, static_cast<float>(f), fs);
      peak = std::max(peak, sum);
    }
    return peak;
  };
  for (uint8_t type : {uint8_t{0}, uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{7}}) {
    const bool cut = type == 0 || type == 2;
    const float gain = cut ? 0.0f : 12.0f;
    const uint32_t per_stage = type == 7 ? 2 : 1;
    for (float freq : {100.0f, 1000.0f, 8000.0f}) {
      for (uint8_t slope = 0; slope <= 4; ++slope) {
        const BiquadCascade at_one = eq_band_coefficients(type, slope, fs, freq, 1.0f, gain);
        for (float q : {0.3f, 0.707f, 1.0f, 1.5f, 4.0f, 24.0f}) {
          SCOPED_TRACE(testing::Message()
                       << "type " << int(type) << " at " << freq << " Hz, slope " << int(slope) << ", Q " << q);
          const BiquadCascade c = eq_band_coefficients(type, slope, fs, freq, q, gain);
          const double first_rise =
              peak_db(c.begin(), c.begin() + per_stage) - peak_db(at_one.begin(), at_one.begin() + per_stage);
          EXPECT_LE(peak_db(c.begin(), c.end()),
                    peak_db(at_one.begin(), at_one.end()) + std::max(first_rise, 0.0) + 0.05);
          if (cut) {
            EXPECT_LE(cascade_db(c, freq, fs), 20.0 * std::log10(std::max(q, 1.0f)) + 1.0);
          }
          if (q <= 1.0f && (slope < 4 || !cut)) {
            const BiquadCascade one = eq_band_coefficients(type, 0, fs, freq, q, gain / c.count * per_stage);
            for (uint32_t k = 0; k < c.count; ++k) {
              EXPECT_TRUE(c.sections[k].same_coefficients(one.sections[k % per_stage])) << k;
            }
          }
        }
      }
    }
  }
}

TEST(EqBandCoefficients, TiltAlternatesALowShelfCutAndAHighShelfBoost) {
  const BiquadCascade c = eq_band_coefficients(7, 2, 48000.0f, 1000.0f, 0.7f, 8.0f);
  ASSERT_EQ(c.count, 8u);
  BiquadSection low, high;
  low_shelf_coefficients(low, 48000.0f, 1000.0f, 0.7f, -1.0f);
  high_shelf_coefficients(high, 48000.0f, 1000.0f, 0.7f, 1.0f);
  for (uint32_t k = 0; k < 8; ++k) {
    EXPECT_TRUE(c.sections[k].same_coefficients(k % 2 == 0 ? low : high)) << k;
  }
}

TEST(EqBandCoefficients, FrequencyAndQAreClampedToTheirDesignRanges) {
  struct Case {
    uint8_t type;
    float asked, designed;
  };
  const Case cases[] = {{1, 5.0f, 20.0f}, {3, 5.0f, 10.0f}, {7, 5.0f, 10.0f}, {2, 30000.0f, 21600.0f}};
  for (const Case& c : cases) {
    const BiquadCascade a = eq_band_coefficients(c.type, 0, 48000.0f, c.asked, 1.0f, 6.0f);
    const BiquadCascade b = eq_band_coefficients(c.type, 0, 48000.0f, c.designed, 1.0f, 6.0f);
    EXPECT_TRUE(a.sections[0].same_coefficients(b.sections[0])) << int(c.type) << " at " << c.asked;
  }
  EXPECT_TRUE(eq_band_coefficients(1, 0, 48000.0f, 1000.0f, 0.0f, 6.0f)
                  .sections[0]
                  .same_coefficients(eq_band_coefficients(1, 0, 48000.0f, 1000.0f, 0.1f, 6.0f).sections[0]));
  EXPECT_TRUE(eq_band_coefficients(1, 0, 48000.0f, 1000.0f, 100.0f, 6.0f)
                  .sections[0]
                  .same_coefficients(eq_band_coefficients(1, 0, 48000.0f, 1000.0f, 24.0f, 6.0f).sections[0]));
}

TEST(EqBandCoefficients, AZeroDecibelBellIsUnity) {
  const BiquadSection s = eq_band_coefficients(1, 0, 48000.0f, 1234.0f, 2.0f, 0.0f).sections[0];
  EXPECT_EQ(s.b0, 1.0f);
  EXPECT_EQ(s.b1, s.a1);
  EXPECT_EQ(s.b2, s.a2);
}

TEST(EqBandCoefficients, AnUpdateKeepsStatesUnlessTheSectionCountChanges) {
  BiquadCascade c = eq_band_coefficients(1, 1, 48000.0f, 1000.0f, 1.0f, 6.0f);
  for (BiquadSection& s : c) s.x1 = s.x2 = s.y1 = s.y2 = 0.25f;
  eq_band_update_coefficients(c, 1, 1, 48000.0f, 1100.0f, 1.0f, 5.0f);
  ASSERT_EQ(c.count, 2u);
  const BiquadCascade want = eq_band_coefficients(1, 1, 48000.0f, 1100.0f, 1.0f, 5.0f);
  for (uint32_t k = 0; k < 2; ++k) {
    EXPECT_TRUE(c.sections[k].same_coefficients(want.sections[k]));
    EXPECT_EQ(c.sections[k].y2, 0.25f) << "the glide restarted the filter";
  }
  eq_band_update_coefficients(c, 1, 2, 48000.0f, 1100.0f, 1.0f, 5.0f);
  ASSERT_EQ(c.count, 4u);
  for (const BiquadSection& s : c) EXPECT_EQ(s.x1 + s.x2 + s.y1 + s.y2, 0.0f);
}

TEST(EqBandCoefficients, DetectorsEmphasiseWhatTheBandActsOn) {
  const float fs = 48000.0f;
  struct Case {
    uint8_t type;
    float f_probe;
    float want_db;  // at the probe frequency
  };
  // Bell: +12 dB at the centre; shelves +12 dB on their side; tilt a high
  // shelf; every other type a 0 dB-peak band-pass.
  const Case cases[] = {{1, 1000, 12}, {3, 30, 12},  {4, 15000, 12}, {7, 15000, 12},
                        {0, 1000, 0},  {2, 1000, 0}, {5, 1000, 0},   {6, 1000, 0}};
  for (const Case& c : cases) {
    BiquadSection s;
    s.y1 = 0.5f;
    eq_detector_coefficients(s, c.type, fs, 1000.0f, 1.0f);
    EXPECT_NEAR(section_magnitude_db(s, c.f_probe, fs), c.want_db, 0.3) << int(c.type);
    EXPECT_EQ(s.y1, 0.5f) << "the detector's state was touched";
  }
}

TEST(EqBandCoefficients, ResponsesAgreeWithADirectEvaluation) {
  const float fs = 44100.0f;
  const BiquadSection s = eq_band_coefficients(4, 0, fs, 3000.0f, 0.8f, 7.0f).sections[0];
  const reference::Section r{s.b0, s.b1, s.b2, s.a1, s.a2};
  for (double f : {1.0, 60.0, 1000.0, 3000.0, 12000.0, 22000.0}) {
    const std::complex<double> want = reference::response({r}, f, fs);
    const std::complex<float> got = section_response(s, static_cast<float>(f), fs);
    EXPECT_NEAR(got.real(), want.real(), 2e-4) << f;
    EXPECT_NEAR(got.imag(), want.imag(), 2e-4) << f;
    EXPECT_NEAR(section_magnitude_db(s, static_cast<float>(f), fs), 20.0 * std::log10(std::abs(want)), 2e-3) << f;
  }
  // Asked at 0 Hz, the level is the one at 1 Hz; a vanishing numerator floors at -240 dB.
  EXPECT_EQ(section_magnitude_db(s, 0.0f, fs), section_magnitude_db(s, 1.0f, fs));
  BiquadSection zero{0, 0, 0, 0, 0};
  EXPECT_EQ(section_magnitude_db(zero, 1000.0f, fs), -240.0f);
}

TEST(EqBandCoefficients, StageGroupsRepeatIdenticalStagesOnly) {
  const StageGroup bell = group_stages(eq_band_coefficients(1, 3, 48000.0f, 1000.0f, 1.0f, 6.0f), 1);
  EXPECT_EQ(bell.unit_count, 1u);
  EXPECT_EQ(bell.repeats, 8u);
  const StageGroup tilt = group_stages(eq_band_coefficients(7, 4, 48000.0f, 1000.0f, 1.0f, 6.0f), 7);
  EXPECT_EQ(tilt.unit_count, 2u);
  EXPECT_EQ(tilt.repeats, 8u);
  const StageGroup butterworth = group_stages(eq_band_coefficients(2, 4, 48000.0f, 1000.0f, 1.0f, 0.0f), 2);
  EXPECT_EQ(butterworth.unit_count, 16u);
  EXPECT_EQ(butterworth.repeats, 1u);
}

// Both channels through one pass give each channel exactly what its own
// cascade gives alone, states included, for one section, the longest
// cascade, two-section tilt stages and cascades of different lengths, over
// chunk lengths that do and do not fill a chunk.
TEST(EqBandCoefficients, PairedCascadesMatchSingleChannelRuns) {
  struct Case {
    const char* what;
    uint8_t type_a, slope_a, type_b, slope_b;
  };
  const Case cases[] = {
      {"bells", 1, 0, 1, 0},
      {"sixteen-section low-pass", 0, 4, 0, 4},
      {"tilts", 7, 2, 7, 2},
      {"different lengths", 1, 0, 2, 3},
  };
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BiquadCascade pa = eq_band_coefficients(c.type_a, c.slope_a, 48000.0f, 180.0f, 2.0f, 7.5f);
    BiquadCascade pb = eq_band_coefficients(c.type_b, c.slope_b, 48000.0f, 2500.0f, 0.7f, -9.0f);
    BiquadCascade sa = pa, sb = pb;
    for (const uint32_t n : {32u, 7u, 1u, 32u, 19u}) {
      std::vector<float> a(n), b(n);
      for (float& x : a) x = d(rng);
      for (float& x : b) x = d(rng);
      std::vector<float> ea = a, eb = b;
      run_cascade(sa, ea.data(), n);
      run_cascade(sb, eb.data(), n);
      run_cascade_pair(pa, pb, a.data(), b.data(), n);
      for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(a[i], ea[i]) << i;
        ASSERT_EQ(b[i], eb[i]) << i;
      }
    }
    for (uint32_t k = 0; k < pa.count; ++k) {
      EXPECT_EQ(pa.sections[k].y1, sa.sections[k].y1);
      EXPECT_EQ(pa.sections[k].x2, sa.sections[k].x2);
    }
    for (uint32_t k = 0; k < pb.count; ++k) EXPECT_EQ(pb.sections[k].y2, sb.sections[k].y2);
  }
}

}  // namespace
}  // namespace orvane::equalizer
