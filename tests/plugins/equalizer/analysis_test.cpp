// The equalizer's display arithmetic: the publication interval, meter levels
// and the spectral-stage bins the focused band's gain curve reads; the rings
// an analysis reads hold the latest frames however blocks and pieces fall.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "plugins/equalizer/analysis.h"
#include "plugins/equalizer/bank.h"

namespace orvane::equalizer {
namespace {

TEST(EqAnalysis, PublicationIntervalIsATenthOfASecondAndAtLeastOneFrame) {
  struct Case {
    float rate;
    uint64_t frames;
  };
  const Case cases[] = {{48000.0f, 4800}, {44100.0f, 4410}, {96000.0f, 9600}, {5.0f, 1}, {0.0f, 1}, {15.0f, 2}};
  for (const Case& c : cases) EXPECT_EQ(eq_publish_interval(c.rate), c.frames) << c.rate;
}

TEST(EqAnalysis, MeterLevelsAreClampedDecibelsWithSilenceAtTheFloor) {
  struct Case {
    float peak, db;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{0.0f, -90.0f},   {nan, -90.0f},  {1e-6f, -90.0f}, {1.0f, 0.0f},
                        {0.5f, -6.0206f}, {20.0f, 20.0f}, {1e30f, 20.0f}};
  for (const Case& c : cases) EXPECT_NEAR(eq_peak_db(c.peak), c.db, 1e-3f) << c.peak;
}

TEST(EqAnalysis, BandCurvePointsReadTheNearestSpectralBin) {
  struct Case {
    float rate;
    uint32_t point;
    uint16_t bin;
  };
  const Case cases[] = {
      {48000.0f, 0, 1}, {48000.0f, 95, 27}, {48000.0f, 191, 853}, {96000.0f, 0, 0}, {8000.0f, 191, 1024}};
  for (const Case& c : cases) EXPECT_EQ(eq_band_view_bin(c.point, c.rate), c.bin) << c.rate << " " << c.point;
}

// Frames no analysis can read are not pushed; every analysis must still see
// the latest 4096 frames of input and output, at any block length, cut into
// pieces as the processor cuts long blocks, at rates whose interval is
// shorter than the ring, about as long and much longer.
TEST(EqAnalysis, EveryAnalysisReadsTheLatestFramesOfEachChannel) {
  struct Case {
    float rate;
    uint32_t block, piece;
  };
  const Case cases[] = {{48000.0f, 64, 64},     {48000.0f, 512, 512},  {48000.0f, 1000, 256},
                        {48000.0f, 4096, 4096}, {48000.0f, 5000, 700}, {96000.0f, 480, 480},
                        {96000.0f, 8192, 2048}, {22050.0f, 333, 333},  {44100.0f, 4410, 4410}};
  constexpr uint32_t kRing = dsp::StereoSpectrumAnalyzer::kSize;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block << " in pieces of " << c.piece);
    EqAnalysis a(c.rate, std::nullopt);
    EqShared shared;
    const EqBandBank bank(c.rate, c.piece);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> history[4];  // input left, input right, output left, output right
    int analyses = 0;
    for (uint32_t b = 0; analyses < 4; ++b) {
      ASSERT_LT(b, 2000u);
      eq_analysis_begin_block(a, c.block);
      for (uint32_t offset = 0; offset < c.block; offset += c.piece) {
        const uint32_t n = std::min(c.piece, c.block - offset);
        std::vector<float> x[4];
        for (uint32_t ch = 0; ch < 4; ++ch) {
          for (uint32_t i = 0; i < n; ++i) x[ch].push_back(d(rng));
          history[ch].insert(history[ch].end(), x[ch].begin(), x[ch].end());
        }
        eq_analyse(a, kMeterInLeft, offset, x[0], x[1], true);
        eq_analyse(a, kMeterOutLeft, offset, x[2], x[3], true);
      }
      const bool due = a.samples_since_publish >= a.publish_interval;
      eq_publish_analysis(a, shared, bank, true);
      if (!due || history[0].size() < kRing) continue;
      ++analyses;
      for (uint32_t ch = 0; ch < 4; ++ch) {
        const dsp::StereoSpectrumAnalyzer& pair = a.analyzers[ch / 2];
        const size_t from = history[ch].size() - kRing;
        for (uint32_t i = 0; i < kRing; ++i) {
          ASSERT_EQ(pair.ring(ch % 2)[(pair.write_pos() + i) % kRing], history[ch][from + i])
              << "channel " << ch << ", frame " << i << " of the ring, analysis " << analyses;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvane::equalizer
