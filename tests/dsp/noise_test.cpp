#include "common/dsp/osc/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "common/dsp/filters/filter.h"
#include "common/dsp/random.h"

namespace orvane::dsp {
namespace {

constexpr float kRate = 48000.0f;
constexpr double kPi = 3.14159265358979323846;

NoiseSource make_source(NoiseType type, float color, bool wide) {
  NoiseSource s(kRate);
  s.set_noise_type(type);
  s.set_color(color);
  s.set_color_mode(wide);
  return s;
}

std::vector<float> render(NoiseSource& s, size_t n) {
  std::vector<float> out(n);
  for (float& v : out) v = noise_process(s);
  return out;
}

double variance(const std::vector<float>& x) {
  double sum = 0.0, sum2 = 0.0;
  for (float v : x) sum += v, sum2 += static_cast<double>(v) * v;
  const double mean = sum / static_cast<double>(x.size());
  return sum2 / static_cast<double>(x.size()) - mean * mean;
}

// Averaged periodogram: Hann-windowed 4096-point frames, power per bin.
class Spectrum {
 public:
  static constexpr uint32_t kSize = 4096;

  explicit Spectrum(const std::vector<float>& x) : power_(kSize / 2 + 1, 0.0) {
    FftProcessor fft(kSize);
    std::vector<float> frame(kSize), magnitude(kSize / 2 + 1);
    size_t frames = 0;
    for (size_t at = 0; at + kSize <= x.size(); at += kSize, ++frames) {
      for (uint32_t i = 0; i < kSize; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * kPi * i / kSize);
        frame[i] = static_cast<float>(x[at + i] * hann);
      }
      fft_forward(fft, frame.data(), kSize, magnitude.data(), static_cast<uint32_t>(magnitude.size()));
      for (size_t k = 0; k < magnitude.size(); ++k) power_[k] += static_cast<double>(magnitude[k]) * magnitude[k];
    }
    for (double& p : power_) p /= static_cast<double>(frames);
  }

  // Mean power per bin between two frequencies.
  double band(double from_hz, double to_hz) const {
    const auto bin = [](double hz) { return static_cast<size_t>(std::lround(hz / kRate * kSize)); };
    const size_t from = bin(from_hz), to = std::max(bin(to_hz), from + 1);
    double sum = 0.0;
    for (size_t k = from; k < to; ++k) sum += power_[k];
    return sum / static_cast<double>(to - from);
  }

 private:
  std::vector<double> power_;
};

double db(double power_ratio) { return 10.0 * std::log10(power_ratio); }

TEST(NoiseSource, WhiteIsUniformInItsRange) {
  NoiseSource s(kRate);
  s.set_color(1.0f);
  seed_thread_random(1);
  const auto x = render(s, 1 << 20);
  const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
  EXPECT_GE(*lo, -1.0f);
  EXPECT_LT(*hi, 1.0f);
  EXPECT_LT(*lo, -0.999f);
  EXPECT_GT(*hi, 0.999f);
  EXPECT_NEAR(variance(x), 1.0 / 3.0, 0.003);
  // Equal counts in eight equal bins.
  int bins[8] = {};
  for (float v : x) ++bins[std::min(7, static_cast<int>((v + 1.0f) * 4.0f))];
  for (int count : bins) EXPECT_NEAR(count, x.size() / 8.0, x.size() / 8.0 * 0.01);
}

// Power per octave band against the band an octave or decade below, colour
// stage off: white is flat, pink falls 3 dB per octave, brown 6 dB. (Brown is
// checked below 5 kHz: a sampled random walk rises above the 1/f² line
// toward Nyquist, by 1.4 dB at 15 kHz.)
TEST(NoiseSource, ColoursHaveTheirSpectralSlopes) {
  struct Case {
    NoiseType type;
    double db_per_decade;
  };
  const Case cases[] = {{NoiseType::White, 0.0}, {NoiseType::Pink, -10.0}, {NoiseType::Brown, -20.0}};
  for (const auto& c : cases) {
    NoiseSource s = make_source(c.type, 1.0f, false);
    seed_thread_random(7);
    const Spectrum spectrum(render(s, size_t{1} << 22));
    const double bands[][2] = {{100, 200}, {1000, 2000}, {10000, 20000}};
    const int count = c.type == NoiseType::Brown ? 2 : 3;
    for (int i = 0; i + 1 < count; ++i) {
      const double step = db(spectrum.band(bands[i + 1][0], bands[i + 1][1]) / spectrum.band(bands[i][0], bands[i][1]));
      EXPECT_NEAR(step, c.db_per_decade, 1.0) << static_cast<int>(c.type) << " band " << bands[i][0];
    }
    const double octave = db(spectrum.band(2000, 4000) / spectrum.band(1000, 2000));
    EXPECT_NEAR(octave, c.db_per_decade * std::log10(2.0), 0.5) << static_cast<int>(c.type);
  }
}

// The colour low-pass is y += a·(x − y) with a = g/(1 + g), g = tan(π·fc/fs),
// times 1.5 on the wide curve. On white noise of variance 1/3 its output
// variance is (1/3)·a/(2 − a)·gain²; at colour 1 the stage is bypassed in
// either mode. The cutoffs are the documented points of the two curves.
TEST(NoiseSource, ColourLowPassFollowsItsCutoffCurves) {
  struct Case {
    bool wide;
    float color;
    double fc;  // 0: bypassed
  };
  const Case cases[] = {
      {false, 0.0f, 50.0},    {false, 0.5f, 997.6}, {false, 0.25f, 50.0 * std::pow(10.0, 0.65)},
      {false, 1.0f, 0.0},     {true, 0.0f, 100.0},  {true, 0.5f, 2000.0},
      {true, 0.95f, 23995.2},  // 100·20^1.9 is above 0.4999·fs and held there
      {true, 1.0f, 0.0},      {true, 7.0f, 0.0},
  };
  for (const auto& c : cases) {
    NoiseSource s = make_source(NoiseType::White, c.color, c.wide);
    seed_thread_random(11);
    const double v = variance(render(s, size_t{1} << 21));
    double want = 1.0 / 3.0;
    if (c.fc > 0.0) {
      const double g = std::tan(kPi * c.fc / kRate);
      const double a = g / (1.0 + g);
      want *= a / (2.0 - a) * (c.wide ? 2.25 : 1.0);
    }
    EXPECT_NEAR(v / want, 1.0, 0.04) << c.wide << " " << c.color;
  }
}

// Same seed, same draws: the coloured stream over the white one, bin by bin,
// is the low-pass's power response a² / (1 − 2(1 − a)cos ω + (1 − a)²).
TEST(NoiseSource, ColourLowPassHasTheOnePoleResponse) {
  NoiseSource white = make_source(NoiseType::White, 1.0f, false);
  NoiseSource coloured = make_source(NoiseType::White, 0.5f, false);
  const size_t n = size_t{1} << 20;
  seed_thread_random(3);
  const Spectrum in(render(white, n));
  seed_thread_random(3);
  const Spectrum out(render(coloured, n));
  const double g = std::tan(kPi * 997.6 / kRate);
  const double a = g / (1.0 + g);
  for (double hz : {50.0, 500.0, 1000.0, 4000.0, 16000.0}) {
    const double w = 2.0 * kPi * hz / kRate;
    const double response = a * a / (1.0 - 2.0 * (1.0 - a) * std::cos(w) + (1.0 - a) * (1.0 - a));
    const double measured = out.band(hz * 0.95, hz * 1.05) / in.band(hz * 0.95, hz * 1.05);
    EXPECT_NEAR(db(measured), db(response), 0.2) << hz;
  }
}

// Three minutes of output per colour and colour setting: always finite,
// within the colour's bound (white 1, brown 3.5, pink 0.11 times the sum of
// its filters' largest outputs, the wide curve 1.5 times that), and as loud in
// the last minute as in the first.
TEST(NoiseSource, StaysBoundedForMinutes) {
  struct Setting {
    float color;
    bool wide;
  };
  const Setting settings[] = {{1.0f, false}, {0.0f, false}, {0.99f, true}};
  const double pink_bound =
      0.11 * (0.0555179 / (1 - 0.99886) + 0.0750759 / (1 - 0.99332) + 0.153852 / (1 - 0.969) +
              0.3104856 / (1 - 0.8665) + 0.5329522 / (1 - 0.55) + 0.016898 / (1 - 0.7616) + 0.115926 + 0.5362);
  const size_t minute = 60 * static_cast<size_t>(kRate);
  for (NoiseType type : {NoiseType::White, NoiseType::Pink, NoiseType::Brown}) {
    const double bound = type == NoiseType::White ? 1.0 : type == NoiseType::Pink ? pink_bound : 3.5;
    for (const auto& setting : settings) {
      const std::string what = std::to_string(static_cast<int>(type)) + " " + std::to_string(setting.color);
      NoiseSource s = make_source(type, setting.color, setting.wide);
      seed_thread_random(99);
      double peak = 0.0;
      double energy[3] = {};
      for (int m = 0; m < 3; ++m) {
        for (size_t i = 0; i < minute; ++i) {
          const float v = noise_process(s);
          ASSERT_TRUE(std::isfinite(v)) << what;
          peak = std::max(peak, static_cast<double>(std::fabs(v)));
          energy[m] += static_cast<double>(v) * v;
        }
      }
      EXPECT_LE(peak, bound * (setting.wide ? 1.5 : 1.0)) << what;
      EXPECT_NEAR(energy[2] / energy[0], 1.0, 0.25) << what;
      if (type == NoiseType::Brown && setting.color >= 1.0f) {
        EXPECT_EQ(peak, 3.5) << "the walk rests at its bounds";
      }
    }
  }
}

// Reset clears the filter states: the first pink sample after it is
// 0.11·(0.0555179 + 0.0750759 + 0.153852 + 0.3104856 + 0.5329522 − 0.016898
// + 0.5362)·w ≈ 0.18119·w, w being the draw a white source of the same seed
// makes at the same position.
TEST(NoiseSource, ResetClearsTheColourStates) {
  for (float color : {1.0f, 0.3f}) {
    NoiseSource pink = make_source(NoiseType::Pink, color, false);
    NoiseSource white = make_source(NoiseType::White, 1.0f, false);
    seed_thread_random(5);
    render(pink, 1000);
    pink.reset();
    pink.set_color(1.0f);
    const float p = noise_process(pink);
    seed_thread_random(5);
    render(white, 1000);
    const float w = noise_process(white);
    EXPECT_NEAR(p, 0.18118942f * w, 1e-6f) << color;
  }

  // The brown walk and the colour state: a low-passed brown source far from 0
  // starts again from a single step of both.
  NoiseSource brown = make_source(NoiseType::Brown, 0.0f, false);
  seed_thread_random(8);
  float last = 0.0f;
  for (int i = 0; i < 400000 && std::fabs(last) < 1.0f; ++i) last = noise_process(brown);
  ASSERT_GE(std::fabs(last), 1.0f);
  brown.reset();
  EXPECT_LE(std::fabs(noise_process(brown)), brown.color_coefficient() * 3.5f * 0.02f);
}

// Switching type keeps the brown walk where it was; type bytes above 2 play
// brown.
TEST(NoiseSource, TypeSwitchesKeepStatesAndHighBytesAreBrown) {
  NoiseSource s = make_source(NoiseType::Brown, 1.0f, false);
  seed_thread_random(21);
  float last = 0.0f;
  for (int i = 0; i < 200000 && std::fabs(last) < 2.0f; ++i) last = noise_process(s);
  ASSERT_GE(std::fabs(last), 2.0f);
  s.set_noise_type(NoiseType::White);
  render(s, 100);
  s.set_noise_type(NoiseType::Brown);
  EXPECT_NEAR(noise_process(s), last, 3.5f * 0.02f + 1e-6f);

  NoiseSource brown = make_source(NoiseType::Brown, 0.4f, true);
  NoiseSource seven = make_source(static_cast<NoiseType>(7), 0.4f, true);
  seed_thread_random(13);
  const auto want = render(brown, 10000);
  seed_thread_random(13);
  EXPECT_EQ(render(seven, 10000), want);
}

// A voice's eight unison sources draw in turn from the thread's generator:
// pairwise uncorrelated.
TEST(NoiseSource, UnisonSourcesAreUncorrelated) {
  std::vector<NoiseSource> unison(8, make_source(NoiseType::White, 1.0f, false));
  const size_t n = 100000;
  std::vector<std::vector<float>> streams(unison.size(), std::vector<float>(n));
  for (size_t k = 0; k < n; ++k) {
    for (size_t v = 0; v < unison.size(); ++v) streams[v][k] = noise_process(unison[v]);
  }
  for (size_t i = 0; i < streams.size(); ++i) {
    for (size_t j = i + 1; j < streams.size(); ++j) {
      double dot = 0.0;
      for (size_t k = 0; k < n; ++k) dot += static_cast<double>(streams[i][k]) * streams[j][k];
      const double r = dot / (static_cast<double>(n) / 3.0);
      EXPECT_LT(std::fabs(r), 0.02) << i << " " << j;
    }
  }
}

// "Filter On" runs the source's own filter on the coloured sample: the output
// is what the same filter gives when fed the unfiltered stream of the same
// draws. While it is off the filter is left alone, and switching it on again
// resumes from its state.
TEST(NoiseSource, FilterRunsAfterTheColourStageAndKeepsItsStateWhileOff) {
  // Owners re-target the smoothed kinds before every sample.
  const auto configure = [](Filter& f) { filter_set_params(f, 1, 1500.0f, 2.0f); };
  NoiseSource plain = make_source(NoiseType::Pink, 0.7f, true);
  NoiseSource filtered = make_source(NoiseType::Pink, 0.7f, true);
  filter_set_type(filtered.filter(), FilterType::Bp12);
  filtered.set_filter_enabled(true);
  Filter reference = filter_new(FilterType::Lp24, kRate);
  filter_set_type(reference, FilterType::Bp12);

  seed_thread_random(17);
  const auto input = render(plain, 6000);
  seed_thread_random(17);
  for (size_t i = 0; i < input.size(); ++i) {
    if (i == 2000) filtered.set_filter_enabled(false);
    if (i == 4000) filtered.set_filter_enabled(true);
    if (filtered.filter_enabled()) configure(filtered.filter());
    const float got = noise_process(filtered);
    if (filtered.filter_enabled()) {
      configure(reference);
      ASSERT_EQ(got, filter_process(reference, input[i])) << i;
    } else {
      ASSERT_EQ(got, input[i]) << i;
    }
  }
}

TEST(NoiseSource, TypeSettingAndLabels) {
  struct Case {
    double value;
    NoiseType type;
    const char* label;
  };
  const Case cases[] = {{0.0, NoiseType::White, "White"},  {1.0, NoiseType::Pink, "Pink"},
                        {2.0, NoiseType::Brown, "Brown"},  {1.5, NoiseType::Brown, "Brown"},
                        {-1.0, NoiseType::Brown, "Brown"}, {std::nan(""), NoiseType::Brown, "Brown"}};
  for (const auto& c : cases) {
    EXPECT_EQ(noise_type_from_value(c.value), c.type) << c.value;
    EXPECT_EQ(noise_type_label(noise_type_from_value(c.value)), c.label) << c.value;
  }
  EXPECT_EQ(noise_type_label(static_cast<NoiseType>(200)), "Brown");
}

}  // namespace
}  // namespace orvane::dsp
