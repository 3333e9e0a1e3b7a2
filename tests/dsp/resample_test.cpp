// Sample-rate conversion: output lengths and mode choice, the documented
// values at the edges, straight-line reproduction of the cubic mode, and each
// mode against the analytic signal it should reconstruct; the high-quality
// mode's cut-off when downsampling.
#include "common/dsp/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace orvane {
namespace {

using dsp::resample_audio;

std::vector<float> ramp(std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(i);
  return out;
}

std::vector<float> sine(std::size_t n, double frequency, double rate) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  }
  return out;
}

TEST(ResampleTest, OutputLengths) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::size_t in;
    double source;
    double target;
    std::size_t out;
  };
  const Case cases[] = {
      {10, 48000, 24000, 5},          // ratio 2
      {441, 44100, 48000, 480},       // ceil(441 * 48000 / 44100)
      {11, 48000, 24000, 6},          // ceiling, not rounding
      {1, 24000, 48000, 2},           // one sample up by two
      {1000, 44100, 44100.05, 1000},  // closer than 0.1 Hz: a copy
      {0, 44100, 48000, 0},           // empty input
      {100, -44100, 48000, 0},        // negative ratio
      {100, nan, 48000, 0},           // NaN ratio
      {100, 0, 48000, 0},             // zero source rate: no output, not an endless one
      {100, 48000, 0, 0},             // zero target rate
  };
  for (const bool hq : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.in << " samples " << c.source << " -> " << c.target << " hq " << hq);
      EXPECT_EQ(resample_audio(ramp(c.in), hq, c.source, c.target).size(), c.out);
    }
  }
}

TEST(ResampleTest, NearlyEqualRatesCopyTheInput) {
  const std::vector<float> in = sine(257, 1000.0, 44100.0);
  for (const bool hq : {false, true}) {
    EXPECT_EQ(resample_audio(in, hq, 44100.0, 44100.05), in);
    EXPECT_EQ(resample_audio(in, hq, 44100.0, 44099.95), in);
  }
}

// The single-sample cases of each mode: the high-quality kernel divides its
// one weight by itself; the linear mode reads 0 after the end.
TEST(ResampleTest, SingleSampleEdges) {
  const std::vector<float> one = {1.0f};
  EXPECT_EQ(resample_audio(one, true, 24000.0, 48000.0), (std::vector<float>{1.0f, 1.0f}));

  const double r = 47000.0 / 48000.0;
  const auto linear = resample_audio(one, false, 47000.0, 48000.0);
  ASSERT_EQ(linear.size(), 2u);
  EXPECT_EQ(linear[0], 1.0f);
  EXPECT_NEAR(linear[1], 1.0 - r, 1e-6);
}

// Output 0 lies on input 0: exact for the interpolators, within rounding for
// the sinc kernel (its taps at whole offsets weigh almost, not exactly, 0).
TEST(ResampleTest, FirstOutputIsFirstInput) {
  const std::vector<float> in = sine(441, 1234.0, 44100.0);
  std::vector<float> shifted = in;
  for (float& x : shifted) x += 0.5f;                                          // a non-zero first sample
  EXPECT_EQ(resample_audio(shifted, false, 44100.0, 48000.0)[0], shifted[0]);  // linear
  EXPECT_EQ(resample_audio(shifted, false, 48000.0, 24000.0)[0], shifted[0]);  // cubic
  EXPECT_NEAR(resample_audio(shifted, true, 44100.0, 48000.0)[0], shifted[0], 1e-6);
}

// Cubic Lagrange interpolation is exact for a straight line wherever its four
// points lie inside the input (positions 1 to len - 3); before position 1 it
// repeats the first sample and near the end it reads zeros, which bend it.
TEST(ResampleTest, CubicReproducesAStraightLine) {
  const std::size_t len = 64;
  for (const double source : {48000.0, 66150.0, 30000.0, 13000.0}) {  // ratios 2, 2.76, 1.25, 0.54
    SCOPED_TRACE(source);
    const double r = source / 24000.0;
    const auto out = resample_audio(ramp(len), false, source, 24000.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double p = static_cast<double>(i) * r;
      if (p >= 1.0 && p <= static_cast<double>(len) - 3.0) {
        EXPECT_NEAR(out[i], p, 1e-5 * p) << "output " << i;
      }
    }
  }
  // Ratio 0.75 on the line k + 1 (16 samples): position 0.75 sees
  // y(-1) = y(0) and gives 1.7109375, not 1.75; position 14.25 sees a zero
  // after the end and gives 15.9140625, not 15.25.
  std::vector<float> line = ramp(16);
  for (float& x : line) x += 1.0f;
  const auto out = resample_audio(line, false, 48000.0, 64000.0);
  ASSERT_EQ(out.size(), 22u);
  EXPECT_NEAR(out[1], 1.7109375, 1e-6);
  EXPECT_NEAR(out[19], 15.9140625, 1e-5);
}

// Every mode against the analytic sine at the output instants, away from the
// ends: the error bounds of each interpolator for a low tone, and the sinc
// kernel also for a tone near the top of the band, up and down.
TEST(ResampleTest, ModesReconstructASine) {
  struct Case {
    const char* name;
    bool hq;
    double source;
    double target;
    double frequency;
    double max_error;
  };
  const Case cases[] = {
      {"linear 44.1k->48k", false, 44100, 48000, 440, 6e-4},  // (2 pi f / fs)^2 / 8 = 5e-4
      {"cubic 44.1k->32k", false, 44100, 32000, 440, 1e-5},
      {"cubic 22.05k->48k", false, 22050, 48000, 440, 1e-5},
      {"sinc 44.1k->48k", true, 44100, 48000, 440, 1e-5},
      {"sinc 44.1k->48k high tone", true, 44100, 48000, 8000, 1e-5},
      {"sinc 48k->32k", true, 48000, 32000, 1000, 1e-5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t len = 4410;
    const auto in = sine(len, c.frequency, c.source);
    const auto out = resample_audio(in, c.hq, c.source, c.target);
    const double r = c.source / c.target;
    double worst = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double p = static_cast<double>(i) * r;
      if (p < 16.0 || p > static_cast<double>(len) - 16.0) continue;
      const double expected = std::sin(2.0 * std::numbers::pi * c.frequency * p / c.source);
      worst = std::max(worst, std::fabs(out[i] - expected));
    }
    EXPECT_LT(worst, c.max_error);
  }
}

// The high-quality kernel evaluated in double precision, straight from its
// definition: output i at input position p = i · r, taps at the whole offsets
// j = -8s … 8s around floor(p) (s = max(r, 1)) that land inside the input,
// weighted by sinc((t - j) / s) and the Blackman-Harris window at j / (8s),
// normalised by the sum of the weights.
std::vector<double> exact_sinc(const std::vector<float>& in, double source, double target) {
  const double r = source / target;
  const double s = std::max(r, 1.0);
  const int half = static_cast<int>(std::floor(8.0 * s));
  const auto n = static_cast<std::size_t>(std::ceil(static_cast<double>(in.size()) / r));
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = static_cast<double>(i) * r;
    const auto u = static_cast<std::int64_t>(std::floor(p));
    const double t = p - static_cast<double>(u);
    double acc = 0.0, norm = 0.0;
    for (int j = -half; j <= half; ++j) {
      const std::int64_t k = u + j;
      if (k < 0 || k >= static_cast<std::int64_t>(in.size())) continue;
      const double x = (t - j) / s, a = std::numbers::pi * j / (8.0 * s);
      const double w = 0.35875 + 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) + 0.01168 * std::cos(3 * a);
      const double weight = std::fabs(x) < 1e-6 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x) * w;
      acc += weight * in[static_cast<std::size_t>(k)];
      norm += weight;
    }
    out[i] = acc / norm;
  }
  return out;
}

// The high-quality mode against the kernel evaluated in double precision on
// noise, where every tap and its window weight shows in the result. Up, the
// 17 taps at offsets -8 … 8; down, the same kernel stretched by the ratio r
// (taps at offsets -8r … 8r, sinc argument and window divided by r).
TEST(ResampleTest, HighQualityMatchesItsKernel) {
  std::vector<float> in(200);
  std::uint32_t state = 12345;
  for (float& x : in) {
    state = state * 1664525u + 1013904223u;
    x = static_cast<float>(state >> 8) * 0x1p-23f - 1.0f;
  }
  for (const double target : {48000.0, 96000.0, 32000.0, 22050.0, 11025.0}) {
    SCOPED_TRACE(target);
    const auto out = resample_audio(in, true, 44100.0, target);
    const auto expected = exact_sinc(in, 44100.0, target);
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i], 2e-5) << "output " << i;
  }
}

// The whole output of the high-quality mode (ends included) against the
// kernel in double precision, as an error level relative to the signal's:
// a sine sweep over the whole input band and white noise, at the rate pairs
// loads meet, and at rates whose kernel phases are not few (a fractional
// rate; a whole one with more phases than outputs), which take the
// interpolated kernel tables instead of the exact phases.
TEST(ResampleTest, HighQualityErrorBelowMinus100dB) {
  struct Case {
    double source;
    double target;
  };
  const Case cases[] = {{44100, 48000}, {48000, 44100}, {22050, 48000},   {96000, 48000},
                        {44100, 96000}, {44100, 11025}, {44100, 47999.5}, {44100, 48001}};
  for (const Case& c : cases) {
    const auto len = static_cast<std::size_t>(c.source / 4);  // a quarter of a second
    std::vector<float> sweep(len), noise(len);
    double phase = 0.0;
    std::uint32_t state = 987654321u;
    for (std::size_t i = 0; i < len; ++i) {
      // 20 Hz up to 0.99 of the input's Nyquist frequency, exponentially.
      const double f = 20.0 * std::pow(0.99 * c.source / 2.0 / 20.0, static_cast<double>(i) / len);
      phase += 2.0 * std::numbers::pi * f / c.source;
      sweep[i] = static_cast<float>(0.9 * std::sin(phase));
      state = state * 1664525u + 1013904223u;
      noise[i] = static_cast<float>(state >> 8) * 0x1p-24f - 0.5f;
    }
    for (const auto& [name, in] : {std::pair{"sweep", &sweep}, std::pair{"noise", &noise}}) {
      SCOPED_TRACE(testing::Message() << name << " " << c.source << " -> " << c.target);
      const auto out = resample_audio(*in, true, c.source, c.target);
      const auto expected = exact_sinc(*in, c.source, c.target);
      ASSERT_EQ(out.size(), expected.size());
      double error = 0.0, level = 0.0;
      for (std::size_t i = 0; i < out.size(); ++i) {
        error += (out[i] - expected[i]) * (out[i] - expected[i]);
        level += expected[i] * expected[i];
      }
      const double db = 10.0 * std::log10(error / level + 1e-30);
      std::printf("%-5s %6.0f -> %7.1f: error %.1f dB\n", name, c.source, c.target, db);
      EXPECT_LT(db, -100.0);
    }
  }
}

// A ratio given as a fraction (a loop of `num` frames made `den` frames
// long) reads the input at exactly i · num / den: against the kernel in
// double precision at that ratio, on noise, up and down, with few phases
// (a table of them) and with more phases than its outputs can use (the
// interpolated tables); the length follows the rates, and a set cancel flag
// still ends the conversion.
TEST(ResampleTest, AnExactRatioMatchesTheKernelAtThatRatio) {
  struct Case {
    std::uint64_t num, den;
    std::size_t len;
  };
  const Case cases[] = {
      {4999, 5442, 44100},     // a 4999-frame loop at 44.1 kHz made whole at 48 kHz
      {147, 160, 20000},       // 44.1 kHz to 48 kHz itself
      {100, 109, 5000},        // a short loop
      {441, 240, 20000},       // down: 88.2 kHz to 48 kHz
      {9998, 5442, 44100},     // down, a 96 kHz loop: more phases than the table holds
      {400009, 435383, 4000},  // more phases than outputs
  };
  std::vector<float> noise(44100);
  std::uint32_t state = 24680u;
  for (float& x : noise) {
    state = state * 1664525u + 1013904223u;
    x = static_cast<float>(state >> 8) * 0x1p-24f - 0.5f;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.num << " / " << c.den);
    const std::vector<float> in(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(c.len));
    const double target = 48000.0;
    const double source = target * static_cast<double>(c.num) / static_cast<double>(c.den);
    const dsp::ExactRatio exact{c.num, c.den};
    const auto out = resample_audio(in, true, source, target, nullptr, {}, exact);
    ASSERT_EQ(out.size(), resample_audio(in, true, source, target).size());
    const auto expected = exact_sinc(in, source, target);
    ASSERT_EQ(out.size(), expected.size());
    double error = 0.0, level = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      error += (out[i] - expected[i]) * (out[i] - expected[i]);
      level += expected[i] * expected[i];
    }
    EXPECT_LT(10.0 * std::log10(error / level + 1e-30), -100.0);
    const std::atomic<bool> cancel{true};
    EXPECT_TRUE(resample_audio(in, true, source, target, &cancel, {}, exact).empty());
  }
}

// Conversions of several stretches of output (a drum hit or a piano note,
// seconds long), with inputs of odd lengths: every output against the
// kernel in double precision, the stretches run out of order (last first,
// as a pool may take them) giving the same output bit for bit as in order,
// at the rate pairs loads meet, up and down, and at ratios given exactly.
TEST(ResampleTest, LongConversionsMatchTheKernelInAnyStretchOrder) {
  struct Case {
    double source, target;
    std::size_t len;
    std::optional<dsp::ExactRatio> exact;
  };
  const Case cases[] = {
      {44100, 48000, 132301, std::nullopt},  // three seconds at 44.1 kHz
      {22050, 48000, 40001, std::nullopt},
      {32000, 48000, 70003, std::nullopt},
      {48000, 44100, 90007, std::nullopt},
      {96000, 48000, 100001, std::nullopt},
      {44100, 96000, 50003, std::nullopt},
      {48000.0 * 147 / 160, 48000, 60001, dsp::ExactRatio{147, 160}},
      {48000.0 * 100 / 109, 48000, 60001, dsp::ExactRatio{100, 109}},  // a short loop made whole
      // A long loop made whole: more phases than the outputs use.
      {48000.0 * 29999 / 32653, 48000, 100003, dsp::ExactRatio{29999, 32653}},
      {44100, 47999.5, 60001, std::nullopt},  // a rate that is not whole
  };
  const dsp::StretchRunner backwards = [](std::size_t count, const std::function<void(std::size_t)>& body) {
    for (std::size_t k = count; k-- > 0;) body(k);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " -> " << c.target << ", " << c.len << " samples");
    std::vector<float> in(c.len);
    std::uint32_t state = static_cast<std::uint32_t>(c.len);
    for (float& x : in) {
      state = state * 1664525u + 1013904223u;
      x = static_cast<float>(state >> 8) * 0x1p-24f - 0.5f;
    }
    const auto out = resample_audio(in, true, c.source, c.target, nullptr, {}, c.exact);
    ASSERT_GT(out.size(), std::size_t{3 * 16384});
    EXPECT_EQ(resample_audio(in, true, c.source, c.target, nullptr, backwards, c.exact), out);
    // Read a stretch's frames at a time, never the whole input at once: the
    // same output.
    std::atomic<std::size_t> widest{0};
    const dsp::FrameSource frames = [&](std::uint64_t first, std::span<float> to) {
      ASSERT_LE(first + to.size(), in.size());
      std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(first), to.size(), to.begin());
      widest.store(std::max(widest.load(), to.size()));
    };
    EXPECT_EQ(dsp::resample_frames(in.size(), frames, c.source, c.target, nullptr, backwards, c.exact), out);
    EXPECT_LT(widest.load(), in.size() / 2);
    const auto expected = exact_sinc(in, c.source, c.target);
    ASSERT_EQ(out.size(), expected.size());
    double error = 0.0, level = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      error += (out[i] - expected[i]) * (out[i] - expected[i]);
      level += expected[i] * expected[i];
      worst = std::max(worst, std::fabs(out[i] - expected[i]));
    }
    EXPECT_LT(10.0 * std::log10(error / level + 1e-30), -100.0);
    EXPECT_LT(worst, 2e-5);
  }
}

// Inputs shorter than the kernel, or than a stretch, read as they are given:
// the same output as converting them whole, ends and all.
TEST(ResampleTest, FramesReadAsNeededGiveTheWholeConversion) {
  const std::pair<double, double> rates[] = {{44100, 48000}, {48000, 44100}, {22050, 48000}, {96000, 44100}};
  for (const std::size_t len :
       {std::size_t{1}, std::size_t{5}, std::size_t{17}, std::size_t{300}, std::size_t{20011}}) {
    std::vector<float> in(len);
    for (std::size_t i = 0; i < len; ++i) in[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)));
    const dsp::FrameSource frames = [&](std::uint64_t first, std::span<float> to) {
      std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(first), to.size(), to.begin());
    };
    for (const auto& [source, target] : rates) {
      SCOPED_TRACE(testing::Message() << len << " samples, " << source << " -> " << target);
      EXPECT_EQ(dsp::resample_frames(len, frames, source, target, nullptr, {}, std::nullopt),
                resample_audio(in, true, source, target));
    }
  }
}

// The level of the middle of a signal in decibels relative to a full-scale
// sine (from its mean square), away from the edges where the kernel runs out
// of input.
double level_db(const std::vector<float>& x, std::size_t margin) {
  double sum = 0.0;
  std::size_t n = 0;
  for (std::size_t i = margin; i + margin < x.size(); ++i, ++n) sum += static_cast<double>(x[i]) * x[i];
  return 10.0 * std::log10(2.0 * sum / static_cast<double>(n) + 1e-30);
}

// Downsampling cuts at the output's Nyquist frequency: a partial between the
// two Nyquist frequencies is removed rather than folded back into the band
// (30 kHz at 96 kHz would fold to 14.1 kHz at 44.1 kHz), while partials well
// inside the output's band keep their level. Upsampling passes the whole
// input band.
TEST(ResampleTest, HighQualityDownsamplingRemovesWhatWouldFold) {
  struct Case {
    double source;
    double target;
    double frequency;
    double min_db;  // output level relative to the input's
    double max_db;
  };
  const Case cases[] = {
      {96000, 44100, 30000, -200.0, -40.0},   // would fold to 14.1 kHz
      {96000, 44100, 40000, -200.0, -40.0},   // would fold to 4.1 kHz
      {48000, 32000, 22000, -200.0, -40.0},   // would fold to 10 kHz
      {192000, 44100, 60000, -200.0, -40.0},  // ratio 4.35, would fold to 15.9 kHz
      {96000, 44100, 1000, -0.05, 0.05},     {96000, 44100, 10000, -0.05, 0.05}, {48000, 32000, 1000, -0.05, 0.05},
      {192000, 44100, 5000, -0.05, 0.05},    {44100, 96000, 10000, -0.05, 0.05},  // upsampling keeps the input's band
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frequency << " Hz, " << c.source << " -> " << c.target);
    const auto in = sine(static_cast<std::size_t>(c.source / 10), c.frequency, c.source);
    const auto out = resample_audio(in, true, c.source, c.target);
    const double gain = level_db(out, 64) - level_db(in, 64);
    EXPECT_GE(gain, c.min_db);
    EXPECT_LE(gain, c.max_db);
  }
}

// The sinc kernel is normalised by its weight sum: a constant stays constant
// wherever all 17 taps lie inside the input, and the edges (fewer taps) too.
TEST(ResampleTest, SincKeepsAConstant) {
  const std::vector<float> in(300, 0.75f);
  for (const double target : {48000.0, 32000.0, 96000.0, 11025.0}) {
    for (const float x : resample_audio(in, true, 44100.0, target)) EXPECT_NEAR(x, 0.75f, 1e-5f);
  }
}

}  // namespace
}  // namespace orvane
