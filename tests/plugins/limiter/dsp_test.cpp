// The limiter's DSP on its own: the gain step's figures, the window shape
// and the windows written from it, the clipper at Window 0, the readings,
// odd buffers and the read offset moving under pending windows.
#include "plugins/limiter/dsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace orvane::limiter {
namespace {

// Each row: one channel state, one or two calls with the same target and
// rates, and what each call returns and leaves as the step.
TEST(LimiterGainStep, MovesTowardTheTargetWithLimitedSpeedAndAcceleration) {
  struct Call {
    double level, step;
  };
  struct Case {
    const char* what;
    double level, step, target, fall, rise;
    std::vector<Call> calls;
  };
  const Case cases[] = {
      {"falls, accelerating", 0, 0, -6, 1, 0.01, {{-0.5, -0.5}, {-1.5, -1.0}}},
      {"at the target", -10, 0, -10, 1, 0.01, {{-10, 0}}},
      {"turns within one sample", -10, 0.004, -20, 1, 0.01, {{-10.496, -0.496}}},
      {"still rising away from the target lands on it", -10, 0.004, -20, 0.004, 0.01, {{-20, 0.002}}},
      {"a falling gain stops at the target", -1, -0.3, -1.1, 1, 0.01, {{-1.1, -0.295}}},
      {"rises, accelerating to the full rise", -12, 0, 0, 1, 0.01, {{-11.995, 0.005}, {-11.985, 0.01}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LimiterChannel ch;
    ch.gain_level_db = c.level;
    ch.gain_step_db = c.step;
    for (const Call& want : c.calls) {
      const double got = limit_gain_step(ch, c.target, c.fall, c.rise);
      EXPECT_NEAR(got, want.level, 1e-12);
      EXPECT_NEAR(ch.gain_step_db, want.step, 1e-12);
      ch.gain_level_db = got;
    }
  }
}

TEST(LimiterWindow, ShapeFallsFromOneToZeroAsCosineCubed) {
  const std::array<double, 4097>& w = reduction_window_table();
  EXPECT_EQ(w[0], 1.0);
  EXPECT_EQ(w[4096], 0.0);
  for (size_t i = 0; i <= 4096; ++i) {
    const double c = std::cos(std::numbers::pi * static_cast<double>(i) / 8192.0);
    ASSERT_NEAR(w[i], c * c * c, 1e-14) << i;
    if (i > 0) {
      ASSERT_LE(w[i], w[i - 1]) << i;
    }
  }
}

// One window into a ring of ones (or of one deeper slot): which slots it
// reaches. count = min(window_max, max(window_len, release length,
// transient length)), at least 2; writing stops at the depth floor and the
// last slot (shape 0) is never written.
TEST(LimiterWindow, LengthDepthFloorAndOverlap) {
  struct Case {
    const char* what;
    WindowShape shape;
    double gain, overshoot;
    size_t first_untouched;  // slots from here on keep 1.0
  };
  const Case cases[] = {
      {"full window, deep floor", {734, 734, 0.002, 0.000544619}, 0.5, 1.0, 0},
      {"Window 0: nothing", {0, 734, 0.002, 1.0000000000000002}, 0.5, 1.0, 0},
      {"a small overshoot: a 32nd of the window and a little", {0, 734, 100.0, 1e-6}, 1.0 / 1.01, 0.01, 23},
      {"two slots at least", {0, 2, 100.0, 1e-6}, 0.5, 0.01, 1},
      {"the release length rules", {0, 734, 6.0206 / 100.0, 1e-6}, 0.5, 0.0, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> ring(2048, 1.0);
    const double reduction = -20.0 * std::log10(c.gain);
    write_reduction_window(ring, 2040, 2047, c.shape, c.gain, reduction, c.overshoot);
    size_t written = 0;
    while (written < 2048 && ring[(2040 + written) & 2047] < 1.0) ++written;
    if (c.shape.window_len == 734) {
      // Down to the floor, 5.4e-4: the shape at 1.09e-3, 685 slots in.
      EXPECT_EQ(written, 685u);
      EXPECT_EQ(ring[2040], 0.5);
    } else {
      EXPECT_EQ(written, c.first_untouched);
    }
    for (size_t i = written; i < 2048; ++i) ASSERT_EQ(ring[(2040 + i) & 2047], 1.0) << i;
  }

  // Overlapping windows keep the deeper reduction, slot by slot.
  std::vector<double> ring(2048, 1.0);
  ring[10] = 0.2;
  write_reduction_window(ring, 0, 2047, {734, 734, 0.002, 0.0005}, 0.5, 6.02, 1.0);
  EXPECT_EQ(ring[0], 0.5);
  EXPECT_EQ(ring[10], 0.2);
  EXPECT_GT(ring[11], 0.5);
}

struct Rendered {
  std::vector<float> left, right;
};

// Processes a stereo signal in blocks of `block` with the settings; `change`
// (if any) is applied from block `at` on.
Rendered run(LimiterDsp& dsp, std::vector<float> left, std::vector<float> right, const LimiterSettings& settings,
             size_t block, size_t at = SIZE_MAX, const LimiterSettings* change = nullptr) {
  for (size_t start = 0, b = 0; start < left.size(); start += block, ++b) {
    const size_t n = std::min(block, left.size() - start);
    const LimiterSettings& s = (change != nullptr && b >= at) ? *change : settings;
    limiter_process(dsp, std::span(left).subspan(start, n), std::span(right).subspan(start, n), s);
  }
  return {std::move(left), std::move(right)};
}

// With Window 0 no window is written and the limiter is a clipper: the
// output is the delayed, gained input clamped at the ceiling, then made up.
TEST(LimiterDsp, WindowZeroIsAClipper) {
  LimiterDsp dsp(48000.0);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<float> left(3000), right(3000);
  for (float& x : left) x = unit(rng);
  for (float& x : right) x = unit(rng);
  LimiterSettings s;
  s.gain_db = 20.0;
  s.ceiling_db = -3.0;
  s.output_db = -1.0;
  s.window_pct = 0.0;
  s.lookahead_ms = 2.0;
  const Rendered out = run(dsp, left, right, s, 256);
  const double gain = std::pow(10.0, 1.0), ceiling = std::pow(10.0, -3.0 / 20.0);
  const float makeup = static_cast<float>(std::pow(10.0, 3.0 / 20.0));
  const float volume = static_cast<float>(std::pow(10.0, -1.0 / 20.0));
  constexpr size_t kDelay = 96 + 8;
  for (size_t i = 0; i < left.size(); ++i) {
    for (const auto& [in, got] : {std::pair{&left, &out.left}, {&right, &out.right}}) {
      const float x = i < kDelay ? 0.0f : static_cast<float>((*in)[i - kDelay] * gain);
      const float want = static_cast<float>(std::clamp(static_cast<double>(x), -ceiling, ceiling)) * makeup * volume;
      ASSERT_EQ((*got)[i], want) << i;
    }
  }
  EXPECT_EQ(dsp.gain_reduction_db[0], 0.0f);
}

// The readings: 0 without reduction, the deepest reduction of the block,
// at most 60 dB.
TEST(LimiterDsp, ReadingsAreTheBlocksDeepestReduction) {
  struct Case {
    float peak;
    float reading;
  };
  const Case cases[] = {{0.9f, 0.0f}, {2.0f, 6.0206f}, {1e4f, 60.0f}};
  for (const Case& c : cases) {
    LimiterDsp dsp(48000.0);
    LimiterSettings s;
    s.attack_ms = 0.0;
    s.window_pct = 100.0;
    std::vector<float> left(512, 0.0f), right(512, 0.0f);
    left[10] = c.peak;
    run(dsp, left, right, s, 512);
    EXPECT_NEAR(dsp.gain_reduction_db[0], c.reading, 1e-3) << c.peak;
    EXPECT_NEAR(dsp.gain_reduction_db[1], c.reading, 1e-3) << c.peak << " (linked)";
  }
}

// Buffers of different lengths: only the shorter length is processed, the
// rest of the longer one is left as it was. Empty buffers only clear the
// readings. A ceiling that is no positive gain silences the whole buffers.
TEST(LimiterDsp, OddBuffersAndCeilings) {
  LimiterDsp dsp(48000.0);
  LimiterSettings s;
  s.lookahead_ms = 0.0;
  std::vector<float> left(100, 0.5f), right(60, 0.5f);
  limiter_process(dsp, left, right, s);
  EXPECT_EQ(left[59], 0.5f);  // delayed by 8
  EXPECT_EQ(left[7], 0.0f);
  for (size_t i = 60; i < 100; ++i) ASSERT_EQ(left[i], 0.5f) << i;

  dsp.gain_reduction_db = {3.0f, 3.0f};
  limiter_process(dsp, std::span<float>(), right, s);
  EXPECT_EQ(dsp.gain_reduction_db[0], 0.0f);

  s.ceiling_db = -INFINITY;
  limiter_process(dsp, left, right, s);
  for (float x : left) ASSERT_EQ(x, 0.0f);
  for (float x : right) ASSERT_EQ(x, 0.0f);
}

// A shorter read offset (less lookahead, or true peak switched on) skips
// ring slots that still hold a pending window. They must not come back a
// ring length later as a reduction of unrelated audio.
TEST(LimiterDsp, SkippedWindowSlotsDoNotReturnARingLengthLater) {
  struct Case {
    const char* what;
    double lookahead_before, lookahead_after;
    double true_peak_before, true_peak_after;
    size_t peak_at;  // in a first block of 512 samples
  };
  const Case cases[] = {
      {"lookahead 20 ms to 0", 20.0, 0.0, 0.0, 0.0, 412},
      {"true peak switched on", 0.0, 0.0, 0.0, 3.0, 509},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LimiterDsp dsp(48000.0);
    LimiterSettings before;
    before.lookahead_ms = c.lookahead_before;
    before.true_peak = c.true_peak_before;
    before.release_ms = 1.0;
    LimiterSettings after = before;
    after.lookahead_ms = c.lookahead_after;
    after.true_peak = c.true_peak_after;
    std::vector<float> left(512 * 12, 0.01f), right(512 * 12, 0.01f);
    left[c.peak_at] = 2.0f;
    const Rendered out = run(dsp, left, right, before, 512, 1, &after);
    // The peak's own window has long run out by 1000 samples after the
    // switch; from then on nothing is reduced.
    for (size_t i = 512 + 1000; i < out.left.size(); ++i) ASSERT_EQ(out.left[i], 0.01f) << "sample " << i;
  }
}

// The host's reset returns the DSP to silence: afterwards silence in gives
// exact silence out and no reduction, whatever came before.
TEST(LimiterDsp, ResetForgetsEverything) {
  LimiterDsp dsp(44100.0);
  std::vector<float> loud(4096), right(4096);
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> unit(-4.0f, 4.0f);
  for (float& x : loud) x = unit(rng);
  LimiterSettings s;
  s.true_peak = 3.0;
  s.window_pct = 100.0;
  run(dsp, loud, loud, s, 512);
  limiter_reset(dsp);
  EXPECT_EQ(dsp.rings.write_position, 0u);
  EXPECT_EQ(dsp.oversampling, 8u);
  const Rendered out = run(dsp, std::vector<float>(2048, 0.25f), std::vector<float>(2048, 0.25f), s, 512);
  for (size_t i = 0; i < 2048; ++i) ASSERT_EQ(out.left[i], i < 52 ? 0.0f : 0.25f) << i;
  EXPECT_EQ(dsp.gain_reduction_db[0], 0.0f);
}

// The kept-window reduction against the plain one that writes every window
// whole into the gain rings: identical output and readings, sample for sample,
// on material that keeps many windows alive at once (noise far over the
// ceiling, peaks falling one after another so no later one covers an earlier
// one, sparse clicks), with settings moving between blocks so the read jumps
// forward and back and windows of different lengths and floors overlap.
// The same input in blocks of one sample (each true-peak step interpolated
// on its own) and in longer blocks (several steps at once): the same output
// bit for bit, at every true-peak factor, on loud noise with a NaN, an
// infinity and a spike in it.
TEST(LimiterDsp, OutputDoesNotDependOnTheBlockLength) {
  const size_t frames = 6000;
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> left(frames), right(frames);
  for (size_t i = 0; i < frames; ++i) {
    left[i] = d(rng);
    right[i] = 0.5f * d(rng);
  }
  left[1000] = std::numeric_limits<float>::quiet_NaN();
  right[2500] = std::numeric_limits<float>::infinity();
  left[4000] = 30.0f;
  for (const double true_peak : {0.0, 1.0, 2.0, 3.0}) {
    for (const size_t block : {size_t{7}, size_t{64}, size_t{65}, size_t{512}}) {
      SCOPED_TRACE("true peak " + std::to_string(true_peak) + ", block " + std::to_string(block));
      LimiterSettings s;
      s.gain_db = 20.0;
      s.true_peak = true_peak;
      LimiterDsp single(48000.0), blocked(48000.0);
      std::vector<float> sl = left, sr = right, bl = left, br = right;
      for (size_t i = 0; i < frames; ++i)
        limiter_process(single, std::span(sl).subspan(i, 1), std::span(sr).subspan(i, 1), s);
      for (size_t at = 0; at < frames; at += block) {
        const size_t n = std::min(block, frames - at);
        limiter_process(blocked, std::span(bl).subspan(at, n), std::span(br).subspan(at, n), s);
      }
      for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(bl[i]), std::bit_cast<uint32_t>(sl[i])) << "left " << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(br[i]), std::bit_cast<uint32_t>(sr[i])) << "right " << i;
      }
    }
  }
}

// The fast form (windows kept as a short list, the ballistics skipped while
// at rest, stretches at rest passed through whole) gives the plain form's
// output bit for bit and its readings.
TEST(LimiterDsp, KeptWindowsGiveTheSameGainsAsWritingEveryWindow) {
  struct Material {
    const char* what;
    std::vector<float> (*make)(size_t frames, uint32_t seed);
  };
  const Material materials[] = {
      {"white noise",
       [](size_t frames, uint32_t seed) {
         std::mt19937 rng(seed);
         std::uniform_real_distribution<float> d(-1.0f, 1.0f);
         std::vector<float> v(frames);
         for (float& x : v) x = d(rng);
         return v;
       }},
      {"falling peaks",
       [](size_t frames, uint32_t seed) {
         // A slowly falling 30 Hz sine with jitter: long runs of peaks each a
         // little lower than the last.
         std::mt19937 rng(seed);
         std::uniform_real_distribution<float> d(-0.02f, 0.02f);
         std::vector<float> v(frames);
         for (size_t i = 0; i < frames; ++i)
           v[i] = static_cast<float>(std::exp(-static_cast<double>(i % 9000) / 6000.0) *
                                     std::sin(2.0 * std::numbers::pi * 30.0 * static_cast<double>(i) / 48000.0)) +
                  d(rng);
         return v;
       }},
      {"bursts between quiet stretches",
       [](size_t frames, uint32_t seed) {
         // The limiter comes to rest between bursts (levels back at 0 dB) and
         // leaves rest again at the next one.
         std::mt19937 rng(seed);
         std::uniform_real_distribution<float> d(-1.0f, 1.0f);
         std::vector<float> v(frames);
         for (size_t i = 0; i < frames; ++i) v[i] = d(rng) * ((i / 3000) % 3 == 0 ? 0.9f : 0.01f);
         return v;
       }},
      {"rest broken by lone peaks",
       [](size_t frames, uint32_t seed) {
         // Quiet noise the limiter rests through for whole stretches, with a
         // peak over the ceiling now and then (at the gains that reach it).
         std::mt19937 rng(seed);
         std::uniform_real_distribution<float> d(-0.3f, 0.3f);
         std::uniform_int_distribution<int> gap(1, 3000);
         std::vector<float> v(frames);
         for (float& x : v) x = d(rng);
         for (size_t i = 0; i < frames; i += static_cast<size_t>(gap(rng))) v[i] = 0.7f;
         return v;
       }},
      {"clicks",
       [](size_t frames, uint32_t seed) {
         std::mt19937 rng(seed);
         std::uniform_int_distribution<int> gap(1, 400);
         std::uniform_real_distribution<float> height(0.3f, 1.0f);
         std::vector<float> v(frames, 0.05f);
         for (size_t i = 0; i < frames; i += static_cast<size_t>(gap(rng))) v[i] = height(rng);
         return v;
       }},
  };
  struct Setting {
    const char* what;
    double gain_db, window_pct, release_ms, true_peak, lookahead_ms;
  };
  const Setting settings[] = {
      {"defaults +6 dB", 6.0, 25.0, 250.0, 0.0, 1.0},
      {"8x +20 dB", 20.0, 25.0, 250.0, 3.0, 1.0},
      {"window 100 fast release", 12.0, 100.0, 1.0, 1.0, 5.0},
      {"window 5 slow release", 3.0, 5.0, 1000.0, 2.0, 0.0},
      {"window 0", 10.0, 0.0, 250.0, 0.0, 20.0},
  };
  for (const Material& m : materials) {
    for (const Setting& base : settings) {
      SCOPED_TRACE(std::string(m.what) + ", " + base.what);
      const size_t frames = 48000;
      const std::vector<float> left = m.make(frames, 11);
      const std::vector<float> right = m.make(frames, 12);
      LimiterDsp fast(48000.0), plain(48000.0);
      std::vector<float> fl = left, fr = right, pl = left, pr = right;
      std::mt19937 rng(5);
      std::uniform_int_distribution<size_t> block_len(1, 700);
      std::uniform_int_distribution<int> pick(0, 7);
      LimiterSettings s;
      s.gain_db = base.gain_db;
      s.window_pct = base.window_pct;
      s.release_ms = base.release_ms;
      s.true_peak = base.true_peak;
      s.lookahead_ms = base.lookahead_ms;
      for (size_t start = 0; start < frames;) {
        const size_t n = std::min(block_len(rng), frames - start);
        // Now and then a setting moves: lookahead both ways, true peak on
        // and off, the window's share and the release.
        switch (pick(rng)) {
          case 0: s.lookahead_ms = s.lookahead_ms > 2.0 ? 0.5 : 17.0; break;
          case 1: s.true_peak = s.true_peak == 0.0 ? base.true_peak : 0.0; break;
          case 2: s.window_pct = s.window_pct == base.window_pct ? 60.0 : base.window_pct; break;
          case 3: s.release_ms = s.release_ms == base.release_ms ? 20.0 : base.release_ms; break;
          default: break;
        }
        limiter_process(fast, std::span(fl).subspan(start, n), std::span(fr).subspan(start, n), s);
        limiter_process_ring(plain, std::span(pl).subspan(start, n), std::span(pr).subspan(start, n), s);
        ASSERT_EQ(fast.gain_reduction_db, plain.gain_reduction_db) << "block at " << start;
        start += n;
        if (start > frames / 2 && start - n <= frames / 2) {
          limiter_reset(fast);
          limiter_reset(plain);
        }
      }
      for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(fl[i], pl[i]) << "left " << i;
        ASSERT_EQ(fr[i], pr[i]) << "right " << i;
      }
    }
  }
}

// At rates of a few hundred hertz and less the rings are shorter than a
// stretch of the block and its delay: stretches at rest must still read and
// write the lines as sample after sample does, and stay inside them.
TEST(LimiterDsp, RingsShorterThanAStretchGiveThePlainOutput) {
  for (const double rate : {1.0, 50.0, 300.0, 1500.0}) {
    SCOPED_TRACE(rate);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-0.4f, 0.4f);
    std::vector<float> left(3000), right(3000);
    for (size_t i = 0; i < left.size(); ++i) {
      left[i] = i % 700 == 0 ? 0.95f : d(rng);
      right[i] = d(rng);
    }
    LimiterDsp fast(rate), plain(rate);
    std::vector<float> fl = left, fr = right, pl = left, pr = right;
    LimiterSettings s;
    s.gain_db = 3.0;
    for (size_t start = 0; start < left.size(); start += 500) {
      s.lookahead_ms = start % 1000 == 0 ? 20.0 : 0.0;
      limiter_process(fast, std::span(fl).subspan(start, 500), std::span(fr).subspan(start, 500), s);
      limiter_process_ring(plain, std::span(pl).subspan(start, 500), std::span(pr).subspan(start, 500), s);
    }
    for (size_t i = 0; i < left.size(); ++i) {
      ASSERT_EQ(fl[i], pl[i]) << "left " << i;
      ASSERT_EQ(fr[i], pr[i]) << "right " << i;
    }
  }
}

}  // namespace
}  // namespace orvane::limiter
