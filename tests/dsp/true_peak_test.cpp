#include "common/dsp/analysis/true_peak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

constexpr uint32_t kFactors[] = {1, 2, 4, 8};
constexpr uint32_t kOversampling[] = {2, 4, 8};

// The numbers of steps the processor can interpolate at once (1 always; 8
// and 16 where it has the lanes): block results must not depend on them.
std::vector<uint32_t> step_widths() {
  std::vector<uint32_t> widths;
  for (const uint32_t w : {1u, 8u, 16u}) {
    if (w <= TruePeakMeter::widest_steps()) widths.push_back(w);
  }
  return widths;
}

std::vector<double> run(TruePeakMeter& m, const std::vector<float>& xs) {
  std::vector<double> out;
  for (float x : xs) out.push_back(m.process(x));
  return out;
}

std::vector<float> noise(size_t n, uint32_t seed, float amplitude = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> v(n);
  for (float& x : v) x = dist(rng);
  return v;
}

TEST(TruePeakMeter, RequestedFactorsMapToOneTwoFourOrEight) {
  const struct {
    uint32_t requested, factor;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {7, 4}, {8, 8}, {100, 8}, {UINT32_MAX, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(true_peak_new(c.requested).factor(), c.factor) << "requested " << c.requested;
  }
}

// The rows are what make the meter an interpolator: unit gain at 0 Hz, a zero
// first tap, phase 0 centred on tap 8, and the half-sample phase of factor 2
// centred between taps 8 and 9.
TEST(TruePeakMeter, TapRowsAreNormalisedWindowedSincs) {
  const TruePeakMeter f1(1);
  for (uint32_t factor : kFactors) {
    const TruePeakMeter m(factor);
    for (uint32_t p = 0; p < factor; ++p) {
      double sum = 0.0;
      for (uint32_t k = 0; k < 16; ++k) sum += m.tap(p, k);
      EXPECT_NEAR(sum, 1.0, 1e-6) << "factor " << factor << " phase " << p;
      EXPECT_EQ(m.tap(p, 0), 0.0f);
    }
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(m.tap(0, k), f1.tap(0, k)) << "factor " << factor;
  }
  for (uint32_t k = 0; k < 16; ++k) {
    if (k != 8) {
      EXPECT_LT(std::fabs(f1.tap(0, k)), f1.tap(0, 8));
    }
    if (k >= 1) {
      EXPECT_EQ(f1.tap(0, k), f1.tap(0, 16 - k)) << k;
    }
  }
  const TruePeakMeter f2(2);
  for (uint32_t k = 2; k <= 15; ++k) EXPECT_EQ(f2.tap(1, k), f2.tap(1, 17 - k)) << k;
  EXPECT_EQ(f2.tap(1, 8), f2.tap(1, 9));
  for (uint32_t k = 1; k < 16; ++k) {
    if (k != 8 && k != 9) {
      EXPECT_LT(std::fabs(f2.tap(1, k)), f2.tap(1, 8));
    }
  }
}

// Phase p of factor F estimates the signal 8 + p/F samples before the newest
// input: on a slow sine every phase lands on the analytic value of that
// instant. A reversed phase order or an off-by-one delay misses by far more.
TEST(TruePeakMeter, PhasesInterpolateTheSignalBetweenSamples) {
  constexpr double kCycle = 37.0;  // samples per period, well inside the passband
  auto signal = [&](double t) { return std::sin(2.0 * std::numbers::pi * t / kCycle + 0.3); };
  for (uint32_t factor : kOversampling) {
    const TruePeakMeter m(factor);
    constexpr int n = 60;  // newest sample index
    for (uint32_t p = 0; p < factor; ++p) {
      float y = 0.0f;
      for (uint32_t k = 0; k < 16; ++k) y += m.tap(p, k) * static_cast<float>(signal(n - static_cast<int>(k)));
      const double t = n - 8.0 - static_cast<double>(p) / factor;
      EXPECT_NEAR(y, signal(t), 2e-3) << "factor " << factor << " phase " << p;
    }
  }
}

// A unit impulse is the taps played back: k steps after it the meter reads
// the largest |tap k| over the phases, and 0 once it has left the history.
TEST(TruePeakMeter, ImpulseReadsBackTheTaps) {
  for (uint32_t factor : kOversampling) {
    TruePeakMeter m(factor);
    std::vector<float> xs(24, 0.0f);
    xs[0] = 1.0f;
    const std::vector<double> out = run(m, xs);
    for (uint32_t k = 0; k < 24; ++k) {
      float expected = 0.0f;
      for (uint32_t p = 0; k < 16 && p < factor; ++p) expected = std::max(expected, std::fabs(m.tap(p, k)));
      EXPECT_EQ(out[k], static_cast<double>(expected)) << "factor " << factor << " step " << k;
    }
  }
  TruePeakMeter f2(2);
  std::vector<float> xs(10, 0.0f);
  xs[0] = 1.0f;
  const std::vector<double> out = run(f2, xs);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[8], f2.tap(0, 8));
  EXPECT_EQ(out[9], f2.tap(1, 9));
}

// The documented readings, for every factor once the history is full.
TEST(TruePeakMeter, KnownSignals) {
  const float h = static_cast<float>(std::sqrt(0.5));
  struct Case {
    const char* name;
    std::vector<float> input;  // repeated to 64 samples
    double even, odd;          // expected reading on even and odd steps from 32 on
    double tolerance;
  };
  const Case cases[] = {
      {"dc", {1.0f}, 1.0, 1.0, 1e-6},
      {"nyquist", {1.0f, -1.0f}, 0.30, 0.30, 0.005},
      // Peaks of 1.0 fall halfway between samples of ±0.707.
      {"quarter-rate sine", {h, h, -h, -h}, 0.71, 1.0, 0.01},
  };
  for (const Case& c : cases) {
    std::vector<float> xs;
    while (xs.size() < 64) xs.insert(xs.end(), c.input.begin(), c.input.end());
    for (uint32_t factor : kOversampling) {
      TruePeakMeter m(factor);
      const std::vector<double> out = run(m, xs);
      for (size_t i = 32; i < out.size(); ++i) {
        EXPECT_NEAR(out[i], i % 2 == 0 ? c.even : c.odd, c.tolerance)
            << c.name << " factor " << factor << " step " << i;
      }
    }
  }
  // Factor 1 is the sample peak: 0.71 for the sine.
  TruePeakMeter plain(1);
  EXPECT_NEAR(plain.process(-h), 0.7071, 1e-4);
}

// Every phase sums its 16 products in single precision from k = 0 (newest)
// to 15, starting at 0; the result is bit for bit that of a plain loop over a
// 16-entry ring, whatever the vectorised kernel does.
TEST(TruePeakMeter, MatchesThePlainRingComputationBitForBit) {
  for (uint32_t factor : kFactors) {
    TruePeakMeter m(factor);
    float ring[16] = {};
    uint32_t pos = 0;
    const std::vector<float> xs = noise(500, factor, 1.5f);
    for (size_t i = 0; i < xs.size(); ++i) {
      double expected = std::fabs(xs[i]);
      if (factor > 1) {
        ring[pos] = xs[i];
        float peak = 0.0f;
        for (uint32_t p = 0; p < factor; ++p) {
          float y = 0.0f;
          for (uint32_t k = 0; k < 16; ++k) y = y + m.tap(p, k) * ring[(pos + 16 - k) % 16];
          peak = std::max(peak, std::fabs(y));
        }
        pos = (pos + 1) % 16;
        expected = peak;
      }
      ASSERT_EQ(m.process(xs[i]), expected) << "factor " << factor << " step " << i;
    }
  }
}

// The reading depends on the last 16 samples only: a new meter fed the last
// 16 samples reads what the old one does (how the limiter swaps factors), and
// reset() gives back a fresh meter.
TEST(TruePeakMeter, ReadingDependsOnTheLastSixteenSamplesOnly) {
  const std::vector<float> history = noise(300, 7);
  const std::vector<float> after = noise(40, 8);
  for (uint32_t factor : kOversampling) {
    TruePeakMeter old_meter(factor);
    run(old_meter, history);
    TruePeakMeter new_meter(factor);
    run(new_meter, std::vector<float>(history.end() - 16, history.end()));
    TruePeakMeter reset_meter(factor);
    run(reset_meter, history);
    reset_meter.reset();
    TruePeakMeter fresh(factor);
    for (float x : after) {
      EXPECT_EQ(old_meter.process(x), new_meter.process(x)) << factor;
      EXPECT_EQ(reset_meter.process(x), fresh.process(x)) << factor;
    }
  }
}

// Samples fed without estimating leave the meter as estimating them would:
// runs shorter and longer than the history, after a short run that left
// the ring in mid-turn, each followed by estimates step by step and by block.
TEST(TruePeakMeter, SkippedSamplesLeaveTheHistoryAsEstimatedOnesDo) {
  const std::vector<float> xs = noise(400, 11);
  const std::vector<float> after = noise(48, 12);
  const size_t splits[][2] = {{0, 1}, {3, 5}, {7, 15}, {5, 16}, {9, 17}, {1, 200}, {0, 400}};
  for (uint32_t factor : kFactors) {
    for (uint32_t width : step_widths()) {
      for (const auto& split : splits) {
        const std::span<const float> lead(xs.data(), split[0]), run_(xs.data() + split[0], split[1]);
        TruePeakMeter estimated(factor, width), skipped(factor, width);
        estimated.block_peak(lead);
        skipped.block_peak(lead);
        estimated.block_peak(run_);
        skipped.skip(run_);
        TruePeakMeter estimated_block = estimated, skipped_block = skipped;
        const std::string at = std::to_string(factor) + "x, width " + std::to_string(width) + ", " +
                               std::to_string(split[0]) + " then " + std::to_string(split[1]);
        EXPECT_EQ(estimated_block.block_peak(after), skipped_block.block_peak(after)) << at;
        EXPECT_EQ(run(estimated, after), run(skipped, after)) << at;
      }
    }
  }
}

// A NaN sample reads 0 while it is in the history and leaves no trace;
// an infinite one reads as infinite or 0 but never NaN, and leaves no trace.
TEST(TruePeakMeter, NonFiniteSamplesPassWithoutLastingHarm) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> before = noise(40, 1), after = noise(40, 2);
  for (float bad : {nan, inf, -inf}) {
    for (uint32_t factor : kFactors) {
      TruePeakMeter m(factor), clean(factor);
      run(m, before);
      const double at_bad = m.process(bad);
      // 16 more samples: the bad one is in the history for the first 15.
      const std::vector<double> tail = run(m, std::vector<float>(16, 0.25f));
      EXPECT_FALSE(std::isnan(at_bad));
      for (size_t i = 0; i < tail.size(); ++i) {
        EXPECT_FALSE(std::isnan(tail[i]));
        if (std::isnan(bad) && factor > 1 && i < 15) {
          EXPECT_EQ(tail[i], 0.0) << "factor " << factor << " step " << i;
        }
      }
      if (std::isnan(bad)) {
        EXPECT_EQ(at_bad, 0.0);
      }
      if (factor == 1 && std::isinf(bad)) {
        EXPECT_EQ(at_bad, HUGE_VAL);
      }
      // Once the bad sample has left, the meter agrees with one that never saw it.
      run(clean, std::vector<float>(16, 0.25f));
      if (factor > 1) {
        for (float x : after) EXPECT_EQ(m.process(x), clean.process(x)) << "factor " << factor;
      }
    }
  }
}

// The limiter builds and replaces meters on the audio thread.
TEST(TruePeakMeter, BuildingCopyingAndProcessingDoNotAllocate) {
  // The first meter of the process is built here too: the shared tap table
  // is built in place without allocating.
  testhost::AllocWatch::begin_counting();
  double sink = 0.0;
  for (uint32_t factor : kFactors) {
    TruePeakMeter m = true_peak_new(factor);
    TruePeakMeter copy = m;
    for (int i = 0; i < 64; ++i) sink += true_peak_process(copy, static_cast<float>(i % 7) * 0.1f);
    m = copy;
    m.reset();
  }
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
  EXPECT_GT(sink, 0.0);
}

// A block's peak, with runs that cannot pass it left uninterpolated, equals
// the largest per-sample estimate bit for bit, a block's estimates equal the
// per-sample ones step by step (several steps interpolated at once), and
// both leave the same history:
// material where the bound is tight (a full-scale sine near Nyquist, whose
// true peak exceeds its samples), where it skips nearly everything (a burst
// then quiet noise), tiny and non-finite samples, and blocks cut at and
// around the run length.
TEST(TruePeakMeter, BlockPeakAndBlockEstimatesMatchTheSteps) {
  struct Material {
    const char* what;
    std::vector<float> samples;
  };
  std::vector<float> sine(3000), burst = noise(3000, 3, 0.01f), tiny = noise(3000, 4, 1e-37f);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 0.23 * static_cast<double>(i) + 0.4));
  for (size_t i = 100; i < 140; ++i) burst[i] = 0.9f * (i % 2 == 0 ? 1.0f : -1.0f);
  std::vector<float> odd = noise(3000, 5, 0.5f);
  odd[700] = std::numeric_limits<float>::quiet_NaN();
  odd[1500] = std::numeric_limits<float>::infinity();
  odd[1501] = -std::numeric_limits<float>::infinity();
  odd[2100] = 4.0f;
  std::vector<float> rising(3000);
  for (size_t i = 0; i < rising.size(); ++i) rising[i] = static_cast<float>(i) / 3000.0f * (i % 3 == 0 ? -1.0f : 1.0f);
  // Stretches whose samples follow the signs of the half-sample row's taps at
  // varying heights: that phase's estimate is then as large as its samples
  // allow, so any bound that misplaces a tap falls below it.
  std::vector<float> matched(3000);
  {
    const TruePeakMeter half(2);
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> height(0.5f, 1.0f);
    for (size_t at = 0; at + 40 <= matched.size(); at += 40) {
      const float h = height(rng);
      for (uint32_t k = 0; k < TruePeakMeter::kTaps; ++k) matched[at + 20 - k] = half.tap(1, k) < 0.0f ? -h : h;
    }
  }
  const Material materials[] = {
      {"sine near Nyquist", sine},
      {"burst then quiet noise", burst},
      {"noise at 1e-37", tiny},
      {"NaN, infinities, a spike", odd},
      {"rising", rising},
      {"silence", std::vector<float>(3000)},
      {"tap-sign patterns", matched},
  };
  // Around every length the block path treats apart: groups of sixteen, and
  // the longest block interpolated whole (128) and the shortest bounded.
  const size_t block_lengths[] = {1, 7, 8, 9, 15, 16, 17, 64, 113, 128, 129, 511, 1500};
  for (const Material& m : materials) {
    for (const uint32_t factor : kFactors) {
      for (const size_t block : block_lengths) {
        for (const uint32_t width : step_widths()) {
          SCOPED_TRACE(std::string(m.what) + ", factor " + std::to_string(factor) + ", block " + std::to_string(block) +
                       ", " + std::to_string(width) + " steps at once");
          TruePeakMeter whole(factor, width), stepped(factor), each(factor, width);
          std::vector<double> want(block), steps(block);
          for (size_t at = 0; at < m.samples.size(); at += block) {
            const size_t n = std::min(block, m.samples.size() - at);
            double expected = 0.0;
            for (size_t j = 0; j < n; ++j) {
              want[j] = stepped.process(m.samples[at + j]);
              expected = std::max(expected, want[j]);
            }
            const double got = whole.block_peak(std::span(m.samples).subspan(at, n));
            ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected)) << "block at " << at;
            // Every step's estimate of the block, as process() gives it.
            each.estimates(std::span(m.samples).subspan(at, n), steps.data());
            for (size_t j = 0; j < n; ++j)
              ASSERT_EQ(std::bit_cast<uint64_t>(steps[j]), std::bit_cast<uint64_t>(want[j])) << "step " << at + j;
          }
          // The same history: the next estimates agree too.
          for (const float x : noise(20, 9)) {
            const double want = stepped.process(x);
            ASSERT_EQ(whole.process(x), want);
            ASSERT_EQ(each.process(x), want);
          }
        }
      }
    }
  }
}

// The block peak skips runs whose bound cannot reach the peak so far; the
// tightest of its bounds is the one for smooth material (the centre sample
// plus the other samples' distances from it), which is nearly exact on a
// constant or slowly moving signal. Material that sits at that edge (a
// constant level, a slow sine, pink-like noise whose groups all come close
// to the block's peak, a level that steps up by one unit in the last place)
// and hostile samples, in blocks from 1 to 4096 (several segments), must
// give the largest per-step estimate bit for bit.
TEST(TruePeakMeter, BlockPeakOnSmoothAndHostileMaterial) {
  constexpr size_t kLength = 9000;
  std::vector<float> constant(kLength, 0.7f), slow(kLength), pinkish(kLength), steps(kLength), spikes(kLength),
      burst(kLength, 0.0f), hostile = noise(kLength, 11, 0.3f);
  for (size_t i = 0; i < kLength; ++i)
    slow[i] = static_cast<float>(0.9 * std::sin(2.0 * std::numbers::pi * 0.004 * static_cast<double>(i)));
  {
    // Leaky sums of white noise: most power low, as in music.
    const std::vector<float> w = noise(kLength, 12);
    double a = 0.0, b = 0.0;
    for (size_t i = 0; i < kLength; ++i) {
      a = 0.997 * a + 0.05 * w[i];
      b = 0.6 * b + 0.3 * w[i];
      pinkish[i] = static_cast<float>(a + b);
    }
  }
  // A level that rises by one unit in the last place every 97 samples.
  float level = 0.5f;
  for (size_t i = 0; i < kLength; ++i) {
    if (i % 97 == 0) level = std::nextafter(level, 1.0f);
    steps[i] = level;
  }
  for (size_t i = 300; i < kLength; i += 1234) spikes[i] = (i % 2 == 0) ? 0.8f : -0.8f;
  for (size_t i = 5000; i < kLength; ++i)
    burst[i] = 0.9f * std::sin(0.49f * std::numbers::pi_v<float> * static_cast<float>(i));
  hostile[100] = std::numeric_limits<float>::quiet_NaN();
  hostile[2000] = std::numeric_limits<float>::infinity();
  hostile[2001] = 1.0f;
  hostile[4500] = -std::numeric_limits<float>::infinity();
  hostile[7000] = std::numeric_limits<float>::max();
  hostile[7001] = -std::numeric_limits<float>::max();
  struct Material {
    const char* what;
    const std::vector<float>& samples;
  };
  const Material materials[] = {
      {"constant", constant},
      {"slow sine", slow},
      {"pink-like noise", pinkish},
      {"rising by ulps", steps},
      {"lone spikes", spikes},
      {"silence then burst near Nyquist", burst},
      {"NaN, infinities, extremes", hostile},
  };
  for (const Material& m : materials) {
    for (const uint32_t factor : kOversampling) {
      for (const size_t block : {1, 7, 64, 512, 4096}) {
        for (const uint32_t width : step_widths()) {
          SCOPED_TRACE(std::string(m.what) + ", factor " + std::to_string(factor) + ", block " + std::to_string(block) +
                       ", " + std::to_string(width) + " steps at once");
          TruePeakMeter whole(factor, width), stepped(factor);
          for (size_t at = 0; at < kLength; at += block) {
            const size_t n = std::min(block, kLength - at);
            double expected = 0.0;
            for (size_t j = 0; j < n; ++j) expected = std::max(expected, stepped.process(m.samples[at + j]));
            const double got = whole.block_peak(std::span(m.samples).subspan(at, n));
            ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected)) << "block at " << at;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvane::dsp
