// The compressor's band DSP on its own: the gain computer, the detector and
// smoothing ballistics, the lookahead, the crossover's band sum, and what
// bypass and reset leave.
#include "plugins/compressor/dsp/compressor_dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace orvane::compressor {
namespace {

constexpr float kFs = 48000.0f;

CompressorBand band(float threshold, float ratio, float knee, float range) {
  CompressorBand b;
  b.threshold_db = threshold;
  b.ratio = ratio;
  b.knee_db = knee;
  b.range_db = range;
  return b;
}

// The four curves (mode by sign of the range), hard and soft knee, ratio and
// range limits, as one table: threshold -20 dB, ratio 4 unless given.
TEST(CompressorGainComputer, FourCurvesAsOneTable) {
  struct Case {
    const char* what;
    uint32_t mode;
    float ratio, knee, range, level, want;
  };
  const Case cases[] = {
      // Downward compression: above the threshold, (1 - 1/R) of the excess.
      {"down, 10 dB over", 0, 4, 0, -12, -10, -7.5f},
      {"down, capped by the range", 0, 4, 0, -12, 0, -12.0f},
      {"down, below threshold", 0, 4, 0, -12, -30, 0.0f},
      {"down, soft knee at the threshold", 0, 4, 6, -12, -20, -0.75f * 9.0f / 12.0f},
      {"down, soft knee meets the hard curve at +W/2", 0, 4, 6, -12, -17, -2.25f},
      {"down, soft knee below -W/2", 0, 4, 6, -12, -23.5f, 0.0f},
      // Upward compression: below the threshold, lifted by (1 - 1/R).
      {"up comp, 10 dB under", 0, 4, 0, 12, -30, 7.5f},
      {"up comp, capped", 0, 4, 0, 12, -60, 12.0f},
      {"up comp, above threshold", 0, 4, 0, 12, -10, 0.0f},
      {"up comp, silence reaches the range", 0, 4, 0, 12, -200, 12.0f},
      // Downward expansion: below the threshold, (R - 1) of the shortfall.
      {"down exp, 2 dB under at 2:1", 1, 2, 0, -12, -22, -2.0f},
      {"down exp, capped", 1, 2, 0, -12, -40, -12.0f},
      {"down exp, above threshold", 1, 2, 0, -12, -10, 0.0f},
      {"down exp, soft knee at the threshold", 1, 2, 4, -12, -20, -0.5f},
      // Upward expansion: above the threshold.
      {"up exp, 3 dB over at 2:1", 1, 2, 0, 12, -17, 3.0f},
      {"up exp, capped", 1, 2, 0, 12, 0, 12.0f},
      {"up exp, below threshold", 1, 2, 0, 12, -25, 0.0f},
      // Ratio 1 (and below, counted as 1) does nothing in either mode.
      {"ratio 1 compress", 0, 1, 0, -12, 0, 0.0f},
      {"ratio 0.5 expand", 1, 0.5f, 0, -12, -40, 0.0f},
      // A range within 1e-6 of 0 disables the band's action.
      {"range zero", 0, 4, 0, 0, 10, 0.0f},
      {"range 1e-7", 1, 4, 0, 1e-7f, 10, 0.0f},
  };
  for (const Case& c : cases) {
    const CompressorBand b = band(-20, c.ratio, c.knee, c.range);
    EXPECT_NEAR(gain_change_db(b, c.mode, c.level), c.want, 1e-5f) << c.what;
  }
}

TEST(CompressorGainComputer, SoftKneeMeetsTheHardCurveAtHalfItsWidth) {
  for (const uint32_t mode : {0u, 1u}) {
    for (const float range : {-24.0f, 24.0f}) {
      const CompressorBand soft = band(-20, 3, 8, range);
      const CompressorBand hard = band(-20, 3, 0, range);
      for (const float edge : {-4.0f, 4.0f}) {
        EXPECT_NEAR(gain_change_db(soft, mode, -20 + edge), gain_change_db(hard, mode, -20 + edge), 1e-5f)
            << "mode " << mode << " range " << range << " edge " << edge;
      }
    }
  }
}

TEST(CompressorTimes, TimeToCoeff) {
  EXPECT_NEAR(time_to_coeff(0.02f, 48000.0f), 0.0012783f, 1.2e-7f);
  EXPECT_NEAR(time_to_coeff(0.1f, 48000.0f), 0.00025579f, 1.2e-7f);
  EXPECT_EQ(time_to_coeff(0.0f, 48000.0f), 1.0f);
  EXPECT_EQ(time_to_coeff(-1.0f, 48000.0f), 1.0f);
  // Shorter than one sample counts as one sample: 1 - exp(-1.2279471), which
  // is 1/sqrt(2).
  EXPECT_NEAR(time_to_coeff(1e-6f, 48000.0f), 1.0f / std::sqrt(2.0f), 1e-6f);
}

// A neutral DSP: one band per test, range 0 everywhere, so only makeup acts.
CompressorDsp neutral(uint32_t bands_in_use) {
  CompressorDsp d(kFs);
  d.band_count = bands_in_use;
  for (CompressorBand& b : d.bands) b.range_db = 0.0f;
  return d;
}

std::vector<float> impulse(size_t n, size_t at = 0) {
  std::vector<float> v(n, 0.0f);
  v[at] = 1.0f;
  return v;
}

TEST(CompressorDspLookahead, DelaysTheAudioByExactlyItsSamplesUpToTheLine) {
  CompressorDsp d = neutral(1);
  EXPECT_EQ(d.lookahead_capacity(), 961u);  // floor(0.02 * 48000) + 1
  for (const size_t delay : {size_t{0}, size_t{1}, size_t{240}, size_t{960}, size_t{961}, size_t{5000}}) {
    d.reset();
    d.set_lookahead(delay);
    const size_t expect = std::min<size_t>(delay, 961);
    std::vector<float> l = impulse(2048, 3), r = impulse(2048, 3);
    d.process(l, r);
    for (size_t i = 0; i < l.size(); ++i) {
      ASSERT_EQ(l[i], i == 3 + expect ? 1.0f : 0.0f) << "delay " << delay << " sample " << i;
      ASSERT_EQ(r[i], l[i]);
    }
  }
}

// The detector hears the undelayed input: with lookahead, the gain is down
// before the step reaches the output.
TEST(CompressorDspLookahead, DetectorRunsAheadOfTheAudio) {
  CompressorDsp d(kFs);
  d.bands[0] = band(-20, 100, 0, -12);
  d.set_band_times(0, 0.0f, 0.5f);  // instant attack
  d.detector = 0;                   // peak
  d.set_lookahead(100);
  std::vector<float> l(400, 0.0f);
  for (size_t i = 200; i < l.size(); ++i) l[i] = 1.0f;
  std::vector<float> r = l;
  d.process(l, r);
  // The step enters the detector at sample 200 and the output at 300, by
  // which time the full 12 dB are applied.
  EXPECT_NEAR(l[300], std::pow(10.0f, -12.0f / 20.0f), 1e-5f);
}

// Square wave (level equals RMS and peak) through one band: the gain
// settles on the computer's target.
TEST(CompressorDspDetector, SquareWaveSettlesOnTheTarget) {
  for (const uint32_t detector : {0u, 1u}) {
    for (const float amplitude_db : {-10.0f, 0.0f}) {
      CompressorDsp d(kFs);
      d.detector = detector;
      d.bands[0] = band(-20, 4, 0, -12);
      d.set_band_times(0, 0.02f, 0.1f);
      const float a = std::pow(10.0f, amplitude_db / 20.0f);
      std::vector<float> l(96000), r;
      for (size_t i = 0; i < l.size(); ++i) l[i] = (i / 24) % 2 == 0 ? a : -a;
      r = l;
      d.process(l, r);
      const float want = amplitude_db == 0.0f ? -12.0f : -7.5f;
      EXPECT_NEAR(d.bands[0].gain_db, want, 1e-3f) << "detector " << detector << ", " << amplitude_db << " dB";
      EXPECT_NEAR(20.0f * std::log10(std::fabs(l.back()) / a), want, 1e-3f);
    }
  }
}

// Boosts make the low bands' detectors read hotter; bands 2 to 5 never.
TEST(CompressorDspDetector, SidechainBoostLiftsOnlyTheLowBands) {
  struct Case {
    uint32_t boost;
    float band0_db, band1_db;
  };
  const Case cases[] = {{0, 0, 0}, {1, 3, 0}, {2, 3, 3}, {3, 6, 0}, {4, 6, 6}, {5, 0, 0}};
  for (const Case& c : cases) {
    // Peak detector holding the peaks and a 2:1 curve far below the signal:
    // the gain change is half the detector's excess, so a detector reading
    // 3 dB hotter gives 1.5 dB more reduction.
    CompressorDsp d(kFs);
    d.band_count = 3;
    d.detector = 0;
    for (uint32_t b = 0; b < 3; ++b) {
      d.bands[b] = band(-60, 2, 0, -30);
      d.set_band_times(b, 0.0f, 1.0f);
    }
    CompressorDsp plain = d;
    d.sc_boost = c.boost;
    std::vector<float> l(9600, 0.0f);
    for (size_t i = 0; i < l.size(); ++i) {
      const float t = static_cast<float>(i) / kFs;
      for (const float hz : {60.0f, 400.0f, 5000.0f})
        l[i] += 0.01f * std::sin(2.0f * std::numbers::pi_v<float> * hz * t);
    }
    std::vector<float> r = l, l2 = l, r2 = l;
    d.process(l, r);
    plain.process(l2, r2);
    EXPECT_NEAR(d.bands[0].gain_db - plain.bands[0].gain_db, -c.band0_db / 2.0f, 0.01f) << "boost " << c.boost;
    EXPECT_NEAR(d.bands[1].gain_db - plain.bands[1].gain_db, -c.band1_db / 2.0f, 0.01f) << "boost " << c.boost;
    EXPECT_EQ(d.bands[2].gain_db, plain.bands[2].gain_db) << "boost " << c.boost;
    EXPECT_LT(plain.bands[2].gain_db, -5.0f) << "band 2 acts";
  }
}

// Splits given out of order are used sorted; equal splits are allowed.
TEST(CompressorDspCrossover, SplitsAreSorted) {
  CompressorDsp d(kFs);
  d.set_splits({100.0f, 1000.0f, 6000.0f, 14000.0f, 120.0f});
  EXPECT_EQ(d.splits(), (std::array<float, 5>{100.0f, 120.0f, 1000.0f, 6000.0f, 14000.0f}));
  d.set_splits({500.0f, 500.0f, 200.0f, 500.0f, 20.0f});
  EXPECT_EQ(d.splits(), (std::array<float, 5>{20.0f, 200.0f, 500.0f, 500.0f, 500.0f}));
}

// Energy of a sine through the band sum and through the dry path alone: with
// every band neutral both are the input's at every frequency (a Linkwitz-Riley
// band sum is an all-pass once the lower bands are compensated).
TEST(CompressorDspCrossover, NeutralBandsAndDryPathKeepEverySinesLevel) {
  for (uint32_t m = 1; m <= 6; ++m) {
    for (const uint32_t topology : {0u, 1u}) {
      // Whole cycles in the 6000 measured samples.
      for (const float hz : {48.0f, 120.0f, 1000.0f, 3000.0f, 6000.0f, 11000.0f, 14000.0f, 18000.0f}) {
        for (const float dry : {0.0f, 0.5f, 1.0f}) {
          CompressorDsp d = neutral(m);
          d.topology = topology;
          d.dry_gain = dry;
          d.wet_gain = 1.0f - dry;
          std::vector<float> l(18000);
          for (size_t i = 0; i < l.size(); ++i)
            l[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kFs));
          const std::vector<float> x = l;
          std::vector<float> r = l;
          d.process(l, r);
          double in = 0.0, out = 0.0;
          for (size_t i = 12000; i < l.size(); ++i) {
            in += static_cast<double>(x[i]) * x[i];
            out += static_cast<double>(l[i]) * l[i];
          }
          EXPECT_NEAR(10.0 * std::log10(out / in), 0.0, 0.01)
              << m << " bands, topology " << topology << ", " << hz << " Hz, dry " << dry;
        }
      }
    }
  }
}

// Bypass leaves the buffers and every state untouched: the sample after
// bypass ends is what it would have been had the bypassed block not come.
TEST(CompressorDspState, BypassAdvancesNothing) {
  CompressorDsp a(kFs), b(kFs);
  for (CompressorDsp* d : {&a, &b}) {
    d->band_count = 3;
    d->set_lookahead(10);
  }
  std::vector<float> warm(1000);
  for (size_t i = 0; i < warm.size(); ++i) warm[i] = std::sin(0.05f * i);
  for (CompressorDsp* d : {&a, &b}) {
    std::vector<float> l = warm, r = warm;
    d->process(l, r);
  }
  a.bypass = true;
  std::vector<float> l(500, 0.7f), r(500, -0.7f);
  const std::vector<float> before = l;
  a.process(l, r);
  EXPECT_EQ(l, before);
  a.bypass = false;
  std::vector<float> la = warm, ra = warm, lb = warm, rb = warm;
  a.process(la, ra);
  b.process(lb, rb);
  EXPECT_EQ(la, lb);
  EXPECT_EQ(ra, rb);
}

TEST(CompressorDspState, ResetGivesSilenceForSilence) {
  CompressorDsp d(kFs);
  d.band_count = 6;
  d.set_lookahead(200);
  d.dry_gain = 0.5f;
  std::vector<float> l(4000), r(4000);
  for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = ((i * 7919) % 200) / 100.0f - 1.0f;
  d.process(l, r);
  d.reset();
  std::vector<float> zl(4000, 0.0f), zr(4000, 0.0f);
  d.process(zl, zr);
  for (size_t i = 0; i < zl.size(); ++i) ASSERT_EQ(zl[i], 0.0f) << i;
  for (const CompressorBand& b : d.bands) EXPECT_EQ(b.gain_db, 0.0f);
}

// Upward compression on silence lifts to the range: the makeup of silence
// is still silence, and the level floor keeps the logarithm finite.
TEST(CompressorDspState, UpwardCompressionOnSilenceSettlesAtTheRange) {
  CompressorDsp d(kFs);
  d.bands[0] = band(-3, 4, 0, 12);
  d.set_band_times(0, 0.0f, 0.0f);
  std::vector<float> l(100, 0.0f), r(100, 0.0f);
  d.process(l, r);
  EXPECT_EQ(d.bands[0].gain_db, 12.0f);
  for (float x : l) EXPECT_EQ(x, 0.0f);
}

// Spans of different lengths: only the common length is processed.
TEST(CompressorDspState, ProcessesTheCommonLength) {
  CompressorDsp d(kFs);
  d.output_gain = 0.5f;
  std::vector<float> l(10, 1.0f), r(6, 1.0f);
  d.process(l, r);
  for (size_t i = 6; i < 10; ++i) EXPECT_EQ(l[i], 1.0f);
  EXPECT_NE(l[5], 1.0f);
}

}  // namespace
}  // namespace orvane::compressor
