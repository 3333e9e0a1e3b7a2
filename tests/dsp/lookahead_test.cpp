#include "common/dsp/lookahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>

namespace orvane::dsp {
namespace {

struct Sizes {
  double fs;
  uint32_t delay;   // A
  uint64_t window;  // L
  uint64_t ring;    // N
};

const Sizes kSizes[] = {
    {22050.0, 449, 338, 1024},
    {44100.0, 890, 675, 2048},
    {48000.0, 968, 734, 2048},
    {96000.0, 1928, 1468, 4096},
    {192000.0, 3848, 2936, 8192},
    {1.0, 8, 2, 16},
    {0.5, 8, 2, 16},  // the lookahead term uses at least 1 Hz
    {0.0, 8, 2, 16},
    {std::numeric_limits<double>::quiet_NaN(), 8, 2, 16},
    // "Greater than": a span of 15 gives 16, a span of exactly 16 gives 32.
    {130.0, 11, 2, 16},
    {131.0, 11, 3, 32},
    {28713.0, 582, 439, 1024},
    {28714.0, 582, 440, 2048},
};

TEST(LookaheadWindows, SizesFollowTheRate) {
  for (const Sizes& s : kSizes) {
    EXPECT_EQ(lookahead_delay_samples(s.fs), s.delay) << s.fs;
    EXPECT_EQ(peak_window_samples(s.fs), s.window) << s.fs;
    EXPECT_EQ(lookahead_ring_size(s.fs), s.ring) << s.fs;
  }
}

// Over the whole range of rates a host may use, the ring is the smallest
// power of two that holds the 20 ms lookahead, the true-peak delay and one
// peak window with room to spare.
TEST(LookaheadWindows, RingIsTheSmallestPowerOfTwoAboveTheSpan) {
  for (double fs = 1.0; fs <= 768000.0; fs = fs * 1.01 + 1.0) {
    const uint64_t span = peak_window_samples(fs) + lookahead_delay_samples(fs) + 2;
    const uint64_t n = lookahead_ring_size(fs);
    ASSERT_TRUE(std::has_single_bit(n)) << fs;
    ASSERT_GT(n, span) << fs;
    ASSERT_LE(n / 2, span) << fs;
    ASSERT_GE(lookahead_delay_samples(fs), static_cast<uint32_t>(fs * 0.02)) << fs;
  }
}

// The limiter's constructor sizes the windows for 48 kHz, then for the host's
// rate; every call leaves zeros and unit gains, whatever the rings held.
TEST(LookaheadWindows, EveryCallResizesAndResetsBothChannels) {
  LookaheadWindows w;
  for (double fs : {48000.0, 48000.0, 192000.0, 22050.0, 96000.0}) {
    for (LookaheadChannel& ch : w.channels) {
      std::fill(ch.samples.begin(), ch.samples.end(), 0.5f);
      std::fill(ch.gains.begin(), ch.gains.end(), 0.25);
    }
    w.write_position = 17;
    w.sample_rate = fs;
    lookahead_windows_new(w);
    const uint64_t n = lookahead_ring_size(fs);
    EXPECT_EQ(w.window_length, peak_window_samples(fs));
    EXPECT_EQ(w.write_position, 0u);
    EXPECT_EQ(w.index_mask, n - 1);
    for (const LookaheadChannel& ch : w.channels) {
      ASSERT_EQ(ch.samples.size(), n) << fs;
      ASSERT_EQ(ch.gains.size(), n) << fs;
      EXPECT_TRUE(std::all_of(ch.samples.begin(), ch.samples.end(), [](float x) { return x == 0.0f; })) << fs;
      EXPECT_TRUE(std::all_of(ch.gains.begin(), ch.gains.end(), [](double g) { return g == 1.0; })) << fs;
    }
  }
}

TEST(LookaheadWindows, StorageIsReusedWhenLargeEnough) {
  LookaheadWindows w;
  w.sample_rate = 96000.0;
  lookahead_windows_new(w);
  const float* samples = w.channels[1].samples.data();
  const double* gains = w.channels[1].gains.data();
  w.sample_rate = 44100.0;
  lookahead_windows_new(w);
  EXPECT_EQ(w.channels[1].samples.data(), samples);
  EXPECT_EQ(w.channels[1].gains.data(), gains);
  EXPECT_EQ(w.channels[1].samples.size(), 2048u);
}

TEST(LookaheadWindowsDeathTest, AbsurdRatesAreFatalRatherThanWrapping) {
  LookaheadWindows w;
  w.sample_rate = 1e12;
  EXPECT_DEATH(lookahead_windows_new(w), "sample rate too high");
}

}  // namespace
}  // namespace orvane::dsp
