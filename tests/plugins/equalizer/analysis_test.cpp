// The equalizer's display arithmetic: the publication interval, meter levels
// and the spectral-stage bins the focused band's gain curve reads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugins/equalizer/analysis.h"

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
  const Case cases[] = {{0.0f, -90.0f}, {nan, -90.0f},    {1e-6f, -90.0f}, {1.0f, 0.0f},
                        {0.5f, -6.0206f}, {20.0f, 20.0f}, {1e30f, 20.0f}};
  for (const Case& c : cases) EXPECT_NEAR(eq_peak_db(c.peak), c.db, 1e-3f) << c.peak;
}

TEST(EqAnalysis, BandCurvePointsReadTheNearestSpectralBin) {
  struct Case {
    float rate;
    uint32_t point;
    uint16_t bin;
  };
  const Case cases[] = {{48000.0f, 0, 1},  {48000.0f, 95, 27}, {48000.0f, 191, 853},
                        {96000.0f, 0, 0},  {8000.0f, 191, 1024}};
  for (const Case& c : cases) EXPECT_EQ(eq_band_view_bin(c.point, c.rate), c.bin) << c.rate << " " << c.point;
}

}  // namespace
}  // namespace orvane::equalizer
