#include "common/dsp/analysis/lufs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

double loudness(double mean_square) { return -0.691 + 10.0 * std::log10(mean_square); }

// Feeds n samples of a sine of `hz` starting at sample index `start`.
void feed_sine(LufsMeter& m, double fs, double hz, double amplitude, size_t start, size_t n) {
  for (size_t i = start; i < start + n; ++i) {
    m.k_weight(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / fs));
  }
}

TEST(LufsMeter, WindowLengthsFollowTheRate) {
  const struct {
    double fs;
    size_t momentary, short_term;
  } cases[] = {
      {48000.0, 19200, 144000},
      {44100.0, 17640, 132300},
      {1.0, 1, 3},   // R(0.4) = 0 is lifted to 1
      {1.25, 1, 4},  // R(0.5) = 1 and R(3.75) = 4: halves away from zero
      {0.0, 1, 1},
      {-48000.0, 1, 1},  // negative lengths saturate to 0
      {std::numeric_limits<double>::quiet_NaN(), 1, 1},
  };
  for (const auto& c : cases) {
    const LufsMeter m = lufs_meter_new(c.fs);
    EXPECT_EQ(m.momentary().length(), c.momentary) << c.fs;
    EXPECT_EQ(m.short_term().length(), c.short_term) << c.fs;
    EXPECT_EQ(m.momentary().mean_square(), 0.0);
    EXPECT_EQ(m.short_term().count(), 0u);
  }
}

// At 48 kHz both stages are the 48 kHz K-weighting tables of ITU-R BS.1770.
TEST(LufsMeter, CoefficientsAt48kHzAreTheReferenceTables) {
  const LufsMeter m(48000.0);
  const LufsBiquad& s = m.shelf();
  EXPECT_NEAR(s.b0, 1.53512485958697, 1e-12);
  EXPECT_NEAR(s.b1, -2.69169618940638, 1e-12);
  EXPECT_NEAR(s.b2, 1.19839281085285, 1e-12);
  EXPECT_NEAR(s.a1, -1.69065929318241, 1e-12);
  EXPECT_NEAR(s.a2, 0.73248077421585, 1e-12);
  const LufsBiquad& h = m.high_pass();
  EXPECT_EQ(h.b0, 1.0);
  EXPECT_EQ(h.b1, -2.0);
  EXPECT_EQ(h.b2, 1.0);
  EXPECT_NEAR(h.a1, -1.99004745483398, 1e-12);
  EXPECT_NEAR(h.a2, 0.99007225036621, 1e-12);
}

// A full-scale 1 kHz sine reads about -3.0 LUFS: a mean square of 0.5 raised
// by the K-weighting gain of about +0.69 dB at 1 kHz, at every common rate.
TEST(LufsMeter, FullScaleSineAt1kHzReadsMinus3Lufs) {
  for (double fs : {44100.0, 48000.0, 96000.0}) {
    LufsMeter m(fs);
    feed_sine(m, fs, 1000.0, 1.0, 0, static_cast<size_t>(3.5 * fs));
    EXPECT_NEAR(loudness(m.momentary().mean_square()), -3.0, 0.04) << fs;
    EXPECT_NEAR(loudness(m.short_term().mean_square()), -3.0, 0.04) << fs;
    if (fs == 48000.0) {
      EXPECT_NEAR(m.momentary().mean_square(), 0.587, 0.001);
    }
  }
}

// Until a ring has filled, the mean covers the squares written so far; after
// exactly Nm samples the count is Nm, the position back at 0, and both stay.
TEST(LufsMeter, WindowsFillThenSlide) {
  LufsMeter m(48000.0);
  feed_sine(m, 48000.0, 1000.0, 1.0, 0, 4800);
  EXPECT_EQ(m.momentary().count(), 4800u);
  EXPECT_EQ(m.momentary().position(), 4800u);
  // A tenth of a second of the sine already reads its loudness: the mean is
  // over what was written, not over the whole ring.
  EXPECT_NEAR(m.momentary().mean_square(), 0.587, 0.01);

  feed_sine(m, 48000.0, 1000.0, 1.0, 4800, 19200 - 4800);
  EXPECT_EQ(m.momentary().count(), 19200u);
  EXPECT_EQ(m.momentary().position(), 0u);
  EXPECT_EQ(m.short_term().count(), 19200u);
  feed_sine(m, 48000.0, 1000.0, 1.0, 19200, 7);
  EXPECT_EQ(m.momentary().count(), 19200u);
  EXPECT_EQ(m.momentary().position(), 7u);

  // The running sum is the sum of the ring's contents.
  double ring_sum = 0.0;
  for (double q : m.momentary().ring()) ring_sum += q;
  EXPECT_NEAR(m.momentary().sum(), ring_sum, 1e-9 * ring_sum);
}

TEST(LufsMeter, ConstantInputIsRemovedByTheHighPass) {
  LufsMeter m(48000.0);
  for (int i = 0; i < 48000; ++i) m.k_weight(1.0);
  const auto ring = m.short_term().ring();
  EXPECT_GT(ring[0], 1.0);  // the step itself passes
  EXPECT_LT(ring[47999], 1e-12);
  EXPECT_LT(ring[47999], ring[4800]);
}

// The running sums move by differences of squares and so carry rounding
// residue; the residue of a loud passage must not outlive it. Two windows of
// silence after it read as silence (the ring-down tail is far below 1e-20).
TEST(LufsMeter, LoudPassageLeavesNoResidueAfterSilence) {
  for (double amplitude : {1.0, 1e6}) {
    LufsMeter m(48000.0);
    feed_sine(m, 48000.0, 997.0, amplitude, 0, 48000 + 123);
    for (int i = 0; i < 2 * 19200; ++i) m.k_weight(0.0);
    EXPECT_LT(std::fabs(m.momentary().sum()), 1e-20) << amplitude;
    EXPECT_LT(m.momentary().mean_square(), 1e-24) << amplitude;
  }
}

// A NaN or infinite sample, or one so large that the filter output's square
// overflows, must not poison the meter: from two window lengths after it the
// meter reads what a meter that never saw it reads.
TEST(LufsMeter, NonFiniteAndOverflowingSamplesDoNotPoisonTheMeter) {
  constexpr double fs = 8000.0;  // small rings keep the run short
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    double sample;
    int repeat;
  } cases[] = {
      {"nan", std::numeric_limits<double>::quiet_NaN(), 1},
      {"+inf", inf, 1},
      {"-inf", -inf, 3},
      {"square overflows", 1e300, 1},
      {"sum overflows", 1e153, 400},  // every square finite, their sum is not
  };
  for (const auto& c : cases) {
    LufsMeter m(fs), clean(fs);
    feed_sine(m, fs, 440.0, 0.5, 0, 5000);
    for (int i = 0; i < c.repeat; ++i) m.k_weight(c.sample);
    const size_t settle = 2 * m.short_term().length() + 100;
    feed_sine(m, fs, 440.0, 0.5, 0, settle);
    feed_sine(clean, fs, 440.0, 0.5, 0, settle);
    for (const auto& [got, want] :
         {std::pair{&m.momentary(), &clean.momentary()}, std::pair{&m.short_term(), &clean.short_term()}}) {
      ASSERT_TRUE(std::isfinite(got->mean_square())) << c.name;
      EXPECT_NEAR(got->mean_square(), want->mean_square(), 1e-9 * want->mean_square()) << c.name;
    }
  }
}

// Two channels fed side by side leave each meter exactly as feeding its own
// samples one call at a time does: filter states, windows, sums and counts
// (and the raw squares' sums the pair feed can carry, as summed in order),
// with a non-finite or overflowing sample in one channel only, stretches
// that cut across either window's wrap, and one channel reset alone.
TEST(LufsMeter, PairFeedIsTheSameAsEachChannelAlone) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    size_t at;                 // where the odd sample goes, in the left channel
    float odd;                 // 0: none
    size_t stretch;            // samples per pair call
    size_t samples = 40000;    // past the momentary window's wrap at 19200
    size_t reset_left_at = 0;  // 0: never; else the left meters alone start over there
    double fs = 48000.0;
  };
  const Case cases[] = {
      {"plain, one sample per call", 0, 0.0f, 1},
      {"plain, long calls", 0, 0.0f, 4801},
      {"plain, two samples per call", 0, 0.0f, 2},
      {"plain, three samples per call", 0, 0.0f, 3},
      {"NaN on the left", 3000, nan, 700},
      {"infinity on the left", 19199, inf, 512},
      {"overflow on the left", 100, 3.0e38f, 64},
      // Past the short-term window's wrap at 144000, a call across it.
      {"past both wraps", 0, 0.0f, 4799, 150000},
      // The two channels' windows no longer in step.
      {"left reset alone", 0, 0.0f, 333, 60000, 25000},
      // A rate so low that the shelf's poles leave the unit circle: the
      // squares overflow and the filters are cleared again and again.
      {"unstable filters at 1 kHz", 0, 0.0f, 512, 20000, 0, 1000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t kSamples = c.samples;
    std::vector<float> l(kSamples), r(kSamples);
    for (size_t i = 0; i < kSamples; ++i) {
      l[i] = static_cast<float>(0.7 * std::sin(0.013 * static_cast<double>(i)));
      r[i] = static_cast<float>(0.4 * std::sin(0.0021 * static_cast<double>(i) + 1.0));
    }
    if (c.odd != 0.0f) l[c.at] = c.odd;
    LufsMeter pl(c.fs), pr(c.fs), sl(c.fs), sr(c.fs);
    // The raw squares' sums carried through the pair calls.
    double squares[2] = {0.0, 0.0};
    for (size_t i = 0; i < kSamples; i += c.stretch) {
      if (c.reset_left_at != 0 && i <= c.reset_left_at && c.reset_left_at < i + c.stretch) {
        // The stretch is cut at the reset.
        const size_t before = c.reset_left_at - i;
        LufsMeter::k_weight_pair(pl, pr, l.data() + i, r.data() + i, before, squares);
        pl.reset();
        LufsMeter::k_weight_pair(pl, pr, l.data() + i + before, r.data() + i + before,
                                 std::min(c.stretch, kSamples - i) - before, squares);
        continue;
      }
      LufsMeter::k_weight_pair(pl, pr, l.data() + i, r.data() + i, std::min(c.stretch, kSamples - i), squares);
    }
    double want[2] = {0.0, 0.0};
    for (size_t i = 0; i < kSamples; ++i) {
      if (c.reset_left_at != 0 && i == c.reset_left_at) sl.reset();
      sl.k_weight(l[i]);
      sr.k_weight(r[i]);
      want[0] = want[0] + static_cast<double>(l[i]) * static_cast<double>(l[i]);
      want[1] = want[1] + static_cast<double>(r[i]) * static_cast<double>(r[i]);
    }
    EXPECT_EQ(std::bit_cast<uint64_t>(squares[0]), std::bit_cast<uint64_t>(want[0]));
    EXPECT_EQ(std::bit_cast<uint64_t>(squares[1]), std::bit_cast<uint64_t>(want[1]));
    for (const auto& [pair, alone] : {std::pair{&pl, &sl}, std::pair{&pr, &sr}}) {
      for (const auto& [a, b] :
           {std::pair{&pair->shelf(), &alone->shelf()}, std::pair{&pair->high_pass(), &alone->high_pass()}}) {
        EXPECT_EQ(a->x1, b->x1);
        EXPECT_EQ(a->x2, b->x2);
        EXPECT_EQ(a->y1, b->y1);
        EXPECT_EQ(a->y2, b->y2);
      }
      for (const auto& [a, b] :
           {std::pair{&pair->momentary(), &alone->momentary()}, std::pair{&pair->short_term(), &alone->short_term()}}) {
        EXPECT_EQ(a->sum(), b->sum());
        EXPECT_EQ(a->count(), b->count());
        EXPECT_EQ(a->position(), b->position());
        EXPECT_TRUE(std::equal(a->ring().begin(), a->ring().end(), b->ring().begin()));
      }
    }
  }
}

TEST(LufsMeter, ResetGivesAFreshMeter) {
  LufsMeter m(8000.0), fresh(8000.0);
  feed_sine(m, 8000.0, 440.0, 0.5, 0, 10000);
  m.reset();
  EXPECT_EQ(m.momentary().count(), 0u);
  EXPECT_EQ(m.short_term().position(), 0u);
  feed_sine(m, 8000.0, 300.0, 0.25, 0, 1000);
  feed_sine(fresh, 8000.0, 300.0, 0.25, 0, 1000);
  EXPECT_EQ(m.momentary().sum(), fresh.momentary().sum());
  EXPECT_EQ(m.short_term().sum(), fresh.short_term().sum());
}

TEST(LufsMeter, ProcessingDoesNotAllocate) {
  LufsMeter m(48000.0);
  testhost::AllocWatch::begin_counting();
  for (int i = 0; i < 200000; ++i) lufs_k_weight(m, (i % 100) * 0.01);
  m.k_weight(std::numeric_limits<double>::quiet_NaN());
  m.reset();
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
}

}  // namespace
}  // namespace orvane::dsp
