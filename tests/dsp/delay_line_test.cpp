#include "common/dsp/delay_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

// A line prepared for `max_delay` that has been fed 0, 1, 2, ... n - 1.
DelayLine ramp_line(float max_delay, int n) {
  DelayLine line;
  line.prepare(max_delay);
  for (int i = 0; i < n; ++i) line.write(static_cast<float>(i));
  return line;
}

TEST(DelayLine, WholeDelaysGiveTheStoredSamplesExactly) {
  const DelayLine line = ramp_line(100.0f, 1000);
  for (const int k : {0, 1, 2, 37, 99, 100}) EXPECT_EQ(line.read(static_cast<float>(k)), 999.0f - k) << k;
}

// Every read is held to [0, max_delay]: nothing outside the ring is touched
// (AddressSanitizer would see it) and no sample older than the longest delay
// comes back.
TEST(DelayLine, ReadsAreHeldToTheLine) {
  const DelayLine line = ramp_line(50.0f, 4096);
  const float newest = 4095.0f;
  struct Case {
    float delay;
    float expected;
  };
  const Case cases[] = {
      {-1.0f, newest},
      {-1e30f, newest},
      {std::numeric_limits<float>::quiet_NaN(), newest},
      {-std::numeric_limits<float>::infinity(), newest},
      {50.0f, newest - 50.0f},
      {50.5f, newest - 50.0f},
      {1e9f, newest - 50.0f},
      {std::numeric_limits<float>::infinity(), newest - 50.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(line.read(c.delay), c.expected) << c.delay;
  EXPECT_EQ(line.max_delay(), 50.0f);
}

// The cubic reproduces a straight line exactly (a ramp between its samples
// reads as the ramp), also at the newest end where one neighbour is missing
// only for delays below 1.
TEST(DelayLine, FractionalDelaysFollowARamp) {
  const DelayLine line = ramp_line(64.0f, 500);
  for (const float d : {1.25f, 1.5f, 10.75f, 63.5f, 63.999f}) EXPECT_NEAR(line.read(d), 499.0f - d, 1e-3f) << d;
}

// A swept read of a sine is the sine delayed by the fractional amount, to
// within the interpolation error of a cubic at a twentieth of the rate.
TEST(DelayLine, FractionalReadsOfASineMatchTheDelayedSine) {
  DelayLine line;
  line.prepare(200.0f);
  const double w = 2.0 * std::numbers::pi / 20.0;
  double worst = 0.0;
  for (int n = 0; n < 4000; ++n) {
    line.write(static_cast<float>(std::sin(w * n)));
    if (n < 300) continue;
    const float d = 100.0f + 90.0f * static_cast<float>(std::sin(0.001 * n));
    worst = std::max(worst, std::abs(line.read(d) - std::sin(w * (n - static_cast<double>(d)))));
  }
  EXPECT_LT(worst, 2e-3);
}

TEST(DelayLine, ClearSilencesAndPrepareSizesForTheLongestDelay) {
  DelayLine line = ramp_line(1000.0f, 3000);
  line.clear();
  for (const float d : {0.0f, 1.5f, 999.0f, 1000.0f}) EXPECT_EQ(line.read(d), 0.0f) << d;
  // A fresh line of any size reads silence, even before its first write.
  for (const float max : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 2.5f}) {
    DelayLine fresh;
    fresh.prepare(max);
    EXPECT_EQ(fresh.read(1.0f), 0.0f);
    EXPECT_GE(fresh.max_delay(), 0.0f);
  }
}

TEST(DelayLine, WritesAndReadsDoNotAllocate) {
  DelayLine line;
  line.prepare(4800.0f);
  testhost::AllocWatch::begin_counting();
  float sum = 0.0f;
  for (int i = 0; i < 20000; ++i) {
    line.write(static_cast<float>(i % 7));
    sum += line.read(static_cast<float>(i % 5000) * 0.97f);
  }
  line.clear();
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace orvane::dsp
