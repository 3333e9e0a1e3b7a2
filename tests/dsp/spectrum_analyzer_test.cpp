#include "common/dsp/analysis/spectrum_analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

constexpr uint32_t kN = SpectrumAnalyzer::kSize;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> noise(size_t n, uint32_t seed, float amplitude) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> v(n);
  for (float& x : v) x = dist(rng);
  return v;
}

std::vector<float> sine(size_t n, double hz, double fs, double amplitude) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / fs));
  }
  return v;
}

void push_all(SpectrumAnalyzer& a, const std::vector<float>& xs) {
  for (float x : xs) spectrum_push(a, x);
}

std::vector<float> update(SpectrumAnalyzer& a, float fs) {
  std::vector<float> out(a.band_count(), 1234.0f);
  spectrum_update(a, out, fs);
  return out;
}

// The band whose edges hold `hz`.
uint64_t band_at(uint64_t bands, float fs, float hz) {
  for (uint64_t j = 0; j < bands; ++j) {
    const SpectrumBand b = spectrum_band(j, bands, fs);
    if (b.low_hz <= hz && hz < b.high_hz) return j;
  }
  ADD_FAILURE() << hz << " Hz is in no band";
  return 0;
}

// ---------------------------------------------------------------------------
// Reference: the analyser computed in double precision with a textbook
// radix-2 transform of its own, from the full history of pushed samples. Only
// the bands' bin ranges come from the code under test (spectrum_band, pinned
// by its own tests below).

void reference_fft(std::vector<std::complex<double>>& x) {
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
    for (size_t start = 0; start < n; start += len) {
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
        const std::complex<double> u = x[start + k];
        const std::complex<double> v = x[start + k + len / 2] * w;
        x[start + k] = u + v;
        x[start + k + len / 2] = u - v;
      }
    }
  }
}

class ReferenceAnalyzer {
 public:
  explicit ReferenceAnalyzer(uint64_t bands) : display_(bands, -90.0) {}

  void push(const std::vector<float>& xs) { history_.insert(history_.end(), xs.begin(), xs.end()); }

  std::vector<double> update(float fs) {
    // The latest 4096 samples, oldest first; zeros where fewer were pushed.
    std::vector<std::complex<double>> x(kN, 0.0);
    const size_t have = std::min<size_t>(history_.size(), kN);
    for (size_t i = 0; i < have; ++i) {
      const size_t t = kN - have + i;
      const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(t) / 4095.0);
      x[t] = history_[history_.size() - have + i] * w;
    }
    reference_fft(x);
    const uint64_t n = display_.size();
    std::vector<double> band_power(n, 0.0);
    for (uint64_t j = 0; j < n; ++j) {
      const SpectrumBand b = spectrum_band(j, n, fs);
      for (uint32_t k = b.first_bin; k < b.end_bin; ++k) band_power[j] += std::norm(x[k] / 1024.0);
    }
    for (uint64_t i = 0; i < n; ++i) {
      double s = 0.0;
      for (uint64_t k = 0; k < n; ++k) {
        const double distance = std::fabs(static_cast<double>(k) - static_cast<double>(i));
        if (distance <= 2.0) s += (3.0 - distance) * band_power[k];
      }
      s /= 3.0;
      const double level = s > 1e-14 ? 10.0 * std::log10(s) : -90.0;
      const double fallen = std::max(display_[i] - 9.0, level);
      display_[i] = std::clamp(level >= display_[i] ? level : fallen, -90.0, 0.0);
    }
    return display_;
  }

 private:
  std::vector<float> history_;
  std::vector<double> display_;
};

// ---------------------------------------------------------------------------
// Ring

TEST(SpectrumAnalyzerRing, PushesFillTheRingInOrderAndWrapAfter4096) {
  SpectrumAnalyzer a = spectrum_analyzer_new(192);
  EXPECT_EQ(a.write_pos(), 0u);
  const std::vector<float> first = noise(100, 1, 1.0f);
  push_all(a, first);
  EXPECT_EQ(a.write_pos(), 100u);
  for (uint32_t i = 0; i < kN; ++i) EXPECT_EQ(a.ring()[i], i < 100 ? first[i] : 0.0f) << i;

  // 4096 more pushes come back to the same position and hold exactly those
  // samples: the oldest of them sits at write_pos.
  const std::vector<float> full = noise(kN, 2, 1.0f);
  push_all(a, full);
  EXPECT_EQ(a.write_pos(), 100u);
  for (uint32_t i = 0; i < kN; ++i) EXPECT_EQ(a.ring()[(100 + i) % kN], full[i]) << i;
}

// A block pushed at once lands as its samples pushed one by one would, from
// any position, across the wrap and beyond a whole ring.
TEST(SpectrumAnalyzerRing, BlockPushesEqualSamplePushes) {
  for (const uint32_t start : {0u, 100u, kN - 1}) {
    for (const uint32_t length : {0u, 1u, 100u, kN - 100, kN, kN + 1, 2 * kN + 37}) {
      SCOPED_TRACE(testing::Message() << start << " then " << length);
      SpectrumAnalyzer by_sample = spectrum_analyzer_new(4), by_block = spectrum_analyzer_new(4);
      const std::vector<float> before = noise(start, 1, 1.0f), block = noise(length, 2, 1.0f);
      push_all(by_sample, before);
      push_all(by_block, before);
      push_all(by_sample, block);
      by_block.push(std::span<const float>(block));
      EXPECT_EQ(by_block.write_pos(), by_sample.write_pos());
      ASSERT_TRUE(std::equal(by_block.ring().begin(), by_block.ring().end(), by_sample.ring().begin()));
    }
  }
}

TEST(SpectrumAnalyzerRing, WindowIsTheSymmetricHann) {
  const SpectrumAnalyzer a(1);
  const auto w = a.window();
  ASSERT_EQ(w.size(), kN);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[kN - 1], 0.0f);
  for (uint32_t i = 0; i < kN; ++i) {
    EXPECT_NEAR(w[i], w[kN - 1 - i], 1e-6f) << i;
    EXPECT_NEAR(w[i], 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / 4095.0), 1e-6) << i;
  }
}

// An update reads the ring but consumes nothing, and a steady ring gives a
// steady display.
TEST(SpectrumAnalyzerRing, UpdateConsumesNothing) {
  SpectrumAnalyzer a(192);
  push_all(a, noise(5000, 3, 0.5f));
  const std::vector<float> ring(a.ring().begin(), a.ring().end());
  const uint64_t pos = a.write_pos();
  const std::vector<float> first = update(a, 48000.0f);
  const std::vector<float> second = update(a, 48000.0f);
  EXPECT_EQ(a.write_pos(), pos);
  EXPECT_TRUE(std::equal(ring.begin(), ring.end(), a.ring().begin()));
  EXPECT_EQ(first, second);
}

// ---------------------------------------------------------------------------
// Frequency axis

// The documented layout at 48 kHz with 192 bands, and the saturating edges of
// the bin ranges at rates where the band edges land far outside the bins.
TEST(SpectrumAnalyzerBands, BinRangesOfChosenBands) {
  const struct {
    float fs;
    uint64_t bands, band;
    uint32_t first, end;
  } cases[] = {
      {48000.0f, 192, 0, 1, 2},
      {48000.0f, 192, 1, 1, 2},
      {48000.0f, 192, 2, 1, 2},
      {48000.0f, 192, 3, 1, 2},
      {48000.0f, 192, 4, 1, 3},
      {48000.0f, 192, 191, 1646, 1707},
      {44100.0f, 192, 191, 1778, 1844},  // top edge 19845 Hz, bin 10.7666 Hz
      {48000.0f, 1, 0, 1, 1707},         // one band: 20 Hz to 20 kHz
      // 1 Hz: the top edge (0.45 Hz) lies below 20 Hz; the edges beyond the
      // last bin are limited to it.
      {1.0f, 4, 0, 2048, 2049},
      // ... and where the upper edge falls below the lower one, the band
      // still reads one bin.
      {1.0f, 4, 3, 2048, 2049},
      // Huge rates: every edge within bin 0.
      {1e30f, 4, 3, 0, 1},
  };
  for (const auto& c : cases) {
    const SpectrumBand b = spectrum_band(c.band, c.bands, c.fs);
    EXPECT_EQ(b.first_bin, c.first) << c.fs << " Hz, band " << c.band << " of " << c.bands;
    EXPECT_EQ(b.end_bin, c.end) << c.fs << " Hz, band " << c.band << " of " << c.bands;
  }
  const SpectrumBand top = spectrum_band(191, 192, 48000.0f);
  EXPECT_NEAR(top.low_hz, 19293.2f, 0.05f);
  EXPECT_NEAR(top.high_hz, 20000.0f, 0.01f);
}

// The bands split 20 Hz .. min(0.45 fs, 20 kHz) into equal ratios, touch
// without gaps, and each sums the bins that cover its edges.
TEST(SpectrumAnalyzerBands, BandsAreLogarithmicFromTwentyHertzToTheTopEdge) {
  const struct {
    float fs;
    uint64_t bands;
    double top_hz;
  } cases[] = {{48000.0f, 192, 20000.0}, {44100.0f, 192, 19845.0}, {96000.0f, 192, 20000.0},
               {22050.0f, 64, 9922.5},   {8000.0f, 31, 3600.0},    {48000.0f, 3, 20000.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fs << " Hz, " << c.bands << " bands");
    const double ratio = std::pow(c.top_hz / 20.0, 1.0 / static_cast<double>(c.bands));
    const double bin_hz = c.fs / 4096.0;
    for (uint64_t j = 0; j < c.bands; ++j) {
      const SpectrumBand b = spectrum_band(j, c.bands, c.fs);
      EXPECT_NEAR(b.low_hz, 20.0 * std::pow(ratio, static_cast<double>(j)), 1e-5 * b.low_hz) << j;
      EXPECT_NEAR(b.high_hz / b.low_hz, ratio, 1e-5) << j;
      if (j > 0) {
        EXPECT_NEAR(b.low_hz, spectrum_band(j - 1, c.bands, c.fs).high_hz, 1e-5 * b.low_hz) << j;
      }
      ASSERT_LT(b.first_bin, b.end_bin) << j;
      EXPECT_LE(b.end_bin, 2049u) << j;
      EXPECT_LE(b.first_bin * bin_hz, b.low_hz * (1 + 1e-6)) << j;
      EXPECT_GE(b.end_bin * bin_hz, b.high_hz * (1 - 1e-6)) << j;
      // No more than the covering bins: one bin less on either side would
      // leave part of the band out (or the band would read no bin at all).
      EXPECT_GT((b.first_bin + 1) * bin_hz, b.low_hz) << j;
      EXPECT_TRUE(b.end_bin == b.first_bin + 1 || (b.end_bin - 1) * bin_hz < b.high_hz) << j;
    }
    EXPECT_NEAR(spectrum_band(0, c.bands, c.fs).low_hz, 20.0, 1e-4);
    EXPECT_NEAR(spectrum_band(c.bands - 1, c.bands, c.fs).high_hz, c.top_hz, 1e-5 * c.top_hz);
  }
}

// ---------------------------------------------------------------------------
// Levels

// The whole update (windowing from the oldest sample, transform, scaling,
// band sums, smoothing over five bands with divisor 3, logarithm, threshold,
// ballistics, clamps) against the double-precision reference, over a script
// that wraps the ring, holds it, drops and raises levels, and goes silent.
TEST(SpectrumAnalyzerLevels, MatchesTheReferenceThroughAScript) {
  const struct {
    float fs;
    uint64_t bands;
  } configs[] = {{48000.0f, 192}, {44100.0f, 192}, {96000.0f, 64}, {48000.0f, 1},
                 {48000.0f, 2},   {22050.0f, 5},   {8000.0f, 40}};
  for (const auto& c : configs) {
    const float fs = c.fs;
    const std::vector<std::vector<float>> script = {
        noise(5000, 10, 0.5f),         // broadband, ring wrapped
        noise(4096, 11, 0.003f),       // about 44 dB down: bands fall by 9
        {},                            // no push: same ring, falls further
        sine(3000, 1000.0, fs, 1.0),   // loud tone over the quiet noise: rises at once, to the ceiling
        sine(700, 5000.0, fs, 0.05),   // a second, quieter tone
        noise(3000, 12, 1e-5f),        // near the floor and the threshold
        std::vector<float>(kN, 0.0f),  // silence
        {},
    };
    SpectrumAnalyzer a(c.bands);
    ReferenceAnalyzer ref(c.bands);
    for (size_t step = 0; step < script.size(); ++step) {
      push_all(a, script[step]);
      ref.push(script[step]);
      const std::vector<float> got = update(a, fs);
      const std::vector<double> want = ref.update(fs);
      ASSERT_EQ(got.size(), c.bands);
      for (uint64_t j = 0; j < c.bands; ++j) {
        ASSERT_NEAR(got[j], want[j], 0.01) << fs << " Hz, " << c.bands << " bands, step " << step << ", band " << j;
        EXPECT_EQ(got[j], a.display_db()[j]);
      }
    }
  }
}

// The transform's magnitudes against a direct DFT, in double precision, of
// what the analyser should have transformed: the ring from its oldest sample,
// times the window. Each case pushes a few samples into zeros, so the DFT
// only visits those; they sit at either end of the window, in its middle,
// across the ring's wrap, or cover it whole (DC, the Nyquist bin and noise,
// where every bin is visited).
TEST(SpectrumAnalyzerLevels, MagnitudesMatchADirectDft) {
  const std::vector<float> burst = {0.9f, -0.4f, 0.25f, 1.0f, -0.7f, 0.05f, -0.3f};
  std::vector<float> alternating(kN);
  for (uint32_t i = 0; i < kN; ++i) alternating[i] = i % 2 == 0 ? 0.5f : -0.5f;
  const struct {
    const char* name;
    uint32_t lead;  // zeros pushed first
    std::vector<float> samples;
    uint32_t tail;  // zeros pushed after
  } cases[] = {
      {"burst in the middle", 0, burst, 2000},
      {"burst across the ring's wrap", 4093, burst, 2000},
      {"burst at the oldest end", 50, burst, kN - 7},
      {"burst at the newest end", 3000, burst, 0},
      {"constant (DC)", 123, std::vector<float>(kN, 0.25f), 0},
      {"alternating (Nyquist)", 7, alternating, 0},
      {"noise", 2500, noise(kN, 5, 1.0f), 0},
  };
  const std::vector<float> window(SpectrumAnalyzer(1).window().begin(), SpectrumAnalyzer(1).window().end());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpectrumAnalyzer a(192);
    std::vector<float> history(c.lead, 0.0f);
    history.insert(history.end(), c.samples.begin(), c.samples.end());
    history.resize(history.size() + c.tail, 0.0f);
    push_all(a, history);
    update(a, 48000.0f);

    // The latest 4096 samples, oldest first, windowed; and a bound on any
    // bin's magnitude for the tolerance.
    std::vector<std::pair<uint32_t, double>> taps;
    double bound = 0.0;
    for (uint32_t t = 0; t < kN; ++t) {
      const double x = history.size() + t >= kN ? history[history.size() + t - kN] : 0.0;
      const double v = x * window[t];
      if (v != 0.0) taps.emplace_back(t, v);
      bound += std::fabs(v);
    }
    ASSERT_FALSE(taps.empty());
    const auto magnitudes = a.magnitudes();
    const auto power = a.power();
    ASSERT_EQ(magnitudes.size(), SpectrumAnalyzer::kBins);
    for (uint32_t k = 0; k < SpectrumAnalyzer::kBins; ++k) {
      std::complex<double> sum = 0.0;
      for (const auto& [t, v] : taps) {
        const uint64_t turn = (static_cast<uint64_t>(k) * t) % kN;
        sum += v * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(turn) / kN);
      }
      ASSERT_NEAR(magnitudes[k], std::abs(sum), 2e-6 * bound + 1e-6) << "bin " << k;
      const double scaled = std::abs(sum) / 1024.0;
      ASSERT_NEAR(power[k], scaled * scaled, 1e-5 * scaled * (bound / 1024.0) + 1e-12) << "bin " << k;
    }
  }
}

// The displayed levels follow the double-precision reference closely at every
// level a display shows, not only near the top: noise at amplitudes from full
// scale down to near the floor, with the bands the reference puts above the
// floor compared to a five-thousandth of a decibel.
TEST(SpectrumAnalyzerLevels, LevelsMatchTheReferenceAcrossTheRange) {
  for (const float amplitude : {1.0f, 0.1f, 0.01f, 2e-3f, 3e-4f}) {
    SCOPED_TRACE(testing::Message() << "amplitude " << amplitude);
    for (const float fs : {44100.0f, 48000.0f}) {
      SpectrumAnalyzer a(192);
      ReferenceAnalyzer ref(192);
      const std::vector<float> x = noise(kN, 21, amplitude);
      push_all(a, x);
      ref.push(x);
      const std::vector<float> got = update(a, fs);
      const std::vector<double> want = ref.update(fs);
      int compared = 0;
      for (uint64_t j = 0; j < 192; ++j) {
        if (want[j] <= -89.0 || want[j] >= 0.0) continue;
        ASSERT_NEAR(got[j], want[j], 2e-4) << fs << " Hz, band " << j;
        ++compared;
      }
      EXPECT_GT(compared, 10);
    }
  }
}

// A sine centred on bin 85 puts (1023.75 / 1024)^2 = 0.9995 of power in that
// bin and a quarter of that in each neighbour: the symmetric Hann window sums
// to 2047.5, and magnitudes are scaled by 1/1024 before squaring.
TEST(SpectrumAnalyzerLevels, BinCentredFullScaleSinePowers) {
  constexpr float fs = 48000.0f;
  SpectrumAnalyzer a(192);
  push_all(a, sine(kN, 85.0 * fs / kN, fs, 1.0));
  update(a, fs);
  EXPECT_NEAR(a.magnitudes()[85], 1023.75f, 0.05f);
  EXPECT_NEAR(a.power()[85], 0.9995f, 1e-4f);
  EXPECT_NEAR(a.power()[84], 0.25f, 1e-3f);
  EXPECT_NEAR(a.power()[86], 0.25f, 1e-3f);
  EXPECT_LT(a.power()[83], 1e-6f);
  EXPECT_LT(a.power()[87], 1e-6f);
}

// A full-scale 1 kHz sine reads 0 dB in its band at every common rate (the
// smoothing over neighbouring bands lifts a tone's reading, and the ceiling
// holds it at 0), and the reading falls off away from 1 kHz.
TEST(SpectrumAnalyzerLevels, FullScaleSineReadsZeroDecibelsInItsBand) {
  for (const float fs : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
    SCOPED_TRACE(testing::Message() << fs << " Hz");
    SpectrumAnalyzer a(192);
    push_all(a, sine(kN, 1000.0, fs, 1.0));
    const std::vector<float> out = update(a, fs);
    const uint64_t at = band_at(192, fs, 1000.0f);
    EXPECT_EQ(out[at], 0.0f);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
    // An octave away the window's leakage is far below the tone.
    EXPECT_LT(out[band_at(192, fs, 500.0f)], -60.0f);
    EXPECT_LT(out[band_at(192, fs, 2000.0f)], -60.0f);
    for (uint64_t j = 0; j < 192; ++j) {
      if (j + 20 < at || j > at + 20) {
        EXPECT_LT(out[j], -40.0f) << "band " << j;
      }
    }
  }
}

// After silence every band falls by exactly 9 dB per update until it reaches
// -90 dB, and stays there.
TEST(SpectrumAnalyzerLevels, SilenceFallsNineDecibelsPerUpdateToTheFloor) {
  constexpr float fs = 48000.0f;
  SpectrumAnalyzer a(192);
  push_all(a, noise(kN, 20, 1.0f));
  push_all(a, sine(kN / 2, 440.0, fs, 1.0));
  std::vector<float> previous = update(a, fs);
  // Every band starts well above the floor, some at the ceiling.
  ASSERT_GT(*std::max_element(previous.begin(), previous.end()), -3.0f);
  ASSERT_GT(*std::min_element(previous.begin(), previous.end()), -60.0f);
  push_all(a, std::vector<float>(kN, 0.0f));
  for (int step = 1; step <= 11; ++step) {
    const std::vector<float> now = update(a, fs);
    for (uint64_t j = 0; j < 192; ++j) {
      ASSERT_EQ(now[j], std::max(previous[j] - 9.0f, -90.0f)) << "update " << step << ", band " << j;
    }
    previous = now;
  }
  for (float v : previous) EXPECT_EQ(v, -90.0f);
}

// A level that rises shows in full at the next update: after falling, the
// display equals that of a fresh analyser given the same samples.
TEST(SpectrumAnalyzerLevels, RiseShowsInFullAtTheNextUpdate) {
  constexpr float fs = 44100.0f;
  SpectrumAnalyzer a(192);
  push_all(a, noise(kN, 30, 1.0f));
  update(a, fs);
  push_all(a, noise(kN, 31, 0.001f));  // about 60 dB down
  for (int i = 0; i < 3; ++i) update(a, fs);
  const std::vector<float> loud = noise(kN, 32, 0.8f);
  push_all(a, loud);
  SpectrumAnalyzer fresh(192);
  push_all(fresh, loud);
  EXPECT_EQ(update(a, fs), update(fresh, fs));
}

TEST(SpectrumAnalyzerLevels, NewAnalyzerReadsTheFloor) {
  for (const uint64_t bands : {uint64_t{1}, uint64_t{7}, uint64_t{192}}) {
    SpectrumAnalyzer a(bands);
    for (float v : a.display_db()) EXPECT_EQ(v, -90.0f);
    EXPECT_EQ(update(a, 48000.0f), std::vector<float>(bands, -90.0f));
    // Fewer than 4096 samples: the rest of the ring is still zero.
    push_all(a, std::vector<float>(100, 1e-9f));
    EXPECT_EQ(update(a, 48000.0f), std::vector<float>(bands, -90.0f));
  }
}

// After a reset the analyser behaves as a new one: the ring's old samples
// and the display's fall from a loud level are gone, so the next update of
// the same pushes reads as a fresh analyser's (not 9 dB below the old level).
TEST(SpectrumAnalyzerLevels, ResetForgetsTheRingAndTheDisplay) {
  constexpr float fs = 48000.0f;
  SpectrumAnalyzer a(192);
  push_all(a, noise(kN + 123, 40, 1.0f));
  update(a, fs);
  spectrum_reset(a);
  EXPECT_EQ(a.write_pos(), 0u);
  for (float v : a.display_db()) EXPECT_EQ(v, -90.0f);
  const std::vector<float> quiet = noise(kN / 2, 41, 0.01f);
  push_all(a, quiet);
  SpectrumAnalyzer fresh(192);
  push_all(fresh, quiet);
  EXPECT_EQ(update(a, fs), update(fresh, fs));
}

// ---------------------------------------------------------------------------
// Calls that do nothing, and odd band counts

// A rate of 0 or below, or an output of the wrong length: nothing changes,
// the output included, and later updates run as if the call never happened.
TEST(SpectrumAnalyzerCalls, RejectedUpdatesChangeNothing) {
  const struct {
    float fs;
    size_t out_size;
  } cases[] = {{0.0f, 16},     {-0.0f, 16},    {-48000.0f, 16}, {-kInf, 16},
               {48000.0f, 15}, {48000.0f, 17}, {48000.0f, 0},   {0.0f, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fs << " Hz, " << c.out_size << " outputs");
    SpectrumAnalyzer a(16), twin(16);
    const std::vector<float> loud = noise(kN, 40, 1.0f);
    push_all(a, loud);
    push_all(twin, loud);
    update(a, 48000.0f);
    update(twin, 48000.0f);
    push_all(a, std::vector<float>(kN, 0.0f));
    push_all(twin, std::vector<float>(kN, 0.0f));

    const std::vector<float> before(a.display_db().begin(), a.display_db().end());
    const std::vector<float> magnitudes(a.magnitudes().begin(), a.magnitudes().end());
    std::vector<float> out(c.out_size, 7.0f);
    spectrum_update(a, out, c.fs);
    EXPECT_EQ(out, std::vector<float>(c.out_size, 7.0f));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), a.display_db().begin()));
    EXPECT_TRUE(std::equal(magnitudes.begin(), magnitudes.end(), a.magnitudes().begin()));
    // Had the call run, the silent ring would have dropped every band by 9.
    EXPECT_EQ(update(a, 48000.0f), update(twin, 48000.0f));
  }
}

// With no bands an update with an empty output still runs the transform and
// writes nothing; with a non-empty output it does nothing.
TEST(SpectrumAnalyzerCalls, ZeroBandsRunTheTransformOnly) {
  SpectrumAnalyzer a = spectrum_analyzer_new(0);
  EXPECT_EQ(a.band_count(), 0u);
  EXPECT_TRUE(a.display_db().empty());
  push_all(a, sine(kN, 85.0 * 48000.0 / kN, 48000.0, 1.0));
  std::vector<float> one(1, 5.0f);
  spectrum_update(a, one, 48000.0f);
  EXPECT_EQ(one[0], 5.0f);
  EXPECT_EQ(a.power()[85], 0.0f);
  spectrum_update(a, std::span<float>(), 48000.0f);
  EXPECT_NEAR(a.power()[85], 0.9995f, 1e-4f);
}

// The bin ranges are kept per sample rate: switching rates between updates
// gives what an analyser that only ever ran at the new rate gives.
TEST(SpectrumAnalyzerCalls, SampleRateChangesTakeEffectAtOnce) {
  const std::vector<float> loud = noise(kN, 50, 0.7f);
  SpectrumAnalyzer a(192);
  push_all(a, loud);
  update(a, 44100.0f);
  push_all(a, std::vector<float>(kN, 0.0f));
  for (int i = 0; i < 10; ++i) update(a, 96000.0f);  // every band down to -90
  push_all(a, loud);
  for (const float fs : {48000.0f, 88200.0f, 8000.0f}) {
    SpectrumAnalyzer fresh(192);
    push_all(fresh, loud);
    const std::vector<float> got = update(a, fs);
    EXPECT_EQ(got, update(fresh, fs)) << fs << " Hz";
    // Back to the floor before the next rate, so no band is held from above.
    push_all(a, std::vector<float>(kN, 0.0f));
    for (int i = 0; i < 10; ++i) update(a, fs);
    push_all(a, loud);
  }
}

// ---------------------------------------------------------------------------
// Non-finite input

// A NaN, infinite or overflowing sample never makes a displayed level NaN or
// leaves the [-90, 0] range; NaN band powers count as silence, so the display
// falls by 9 dB per update; and once the sample has left the ring (4096 pushes
// later) nothing of it remains: the display is a fresh analyser's, apart from
// bands still falling from above.
TEST(SpectrumAnalyzerNonFinite, BadSamplesFallToTheFloorAndLeaveNoTrace) {
  const struct {
    float bad;
    uint32_t offset;  // position of the bad sample among the last 4096 pushes
  } cases[] = {{kNaN, 0},    {kNaN, 2000},  {kNaN, kN - 1}, {kInf, 0},
               {kInf, 1000}, {-kInf, 3000}, {kInf, kN - 1}, {3e38f, 1000}};  // the last overflows the powers
  constexpr float fs = 48000.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bad << " at " << c.offset);
    SpectrumAnalyzer a(192);
    std::vector<float> signal = noise(kN, 60, 0.5f);
    push_all(a, signal);
    std::vector<float> previous = update(a, fs);
    signal[c.offset] = c.bad;
    push_all(a, signal);
    for (int step = 0; step < 12; ++step) {
      const std::vector<float> now = update(a, fs);
      for (uint64_t j = 0; j < 192; ++j) {
        ASSERT_TRUE(now[j] >= -90.0f && now[j] <= 0.0f) << "update " << step << ", band " << j << ": " << now[j];
        if (std::isnan(a.band_power()[j])) {
          ASSERT_EQ(now[j], std::max(previous[j] - 9.0f, -90.0f)) << "update " << step << ", band " << j;
        }
      }
      previous = now;
    }
    const std::vector<float> clean = noise(kN, 61, 0.5f);
    push_all(a, clean);
    SpectrumAnalyzer fresh(192);
    push_all(fresh, clean);
    const std::vector<float> recovered = update(a, fs);
    const std::vector<float> expected = update(fresh, fs);
    if (std::isnan(c.bad)) {
      // Every band fell to the floor, so none is held from above.
      EXPECT_EQ(recovered, expected);
    } else {
      for (uint64_t j = 0; j < 192; ++j) EXPECT_EQ(recovered[j], std::max(expected[j], previous[j] - 9.0f)) << j;
    }
  }
}

// A NaN sample spreads over every bin, so every band takes -90 as its target.
TEST(SpectrumAnalyzerNonFinite, NaNSampleSilencesEveryBand) {
  SpectrumAnalyzer a(192);
  std::vector<float> signal = noise(kN, 70, 0.5f);
  signal[1234] = kNaN;
  push_all(a, signal);
  EXPECT_EQ(update(a, 48000.0f), std::vector<float>(192, -90.0f));
}

// Non-finite rates are the owner's to prevent; should one arrive anyway, the
// display stays finite and within range, and the next proper update is
// unaffected.
TEST(SpectrumAnalyzerNonFinite, NonFiniteSampleRateKeepsTheDisplayInRange) {
  for (const float fs : {kNaN, kInf}) {
    SCOPED_TRACE(testing::Message() << fs);
    const SpectrumBand b = spectrum_band(100, 192, fs);
    EXPECT_EQ(b.first_bin, 0u);
    EXPECT_EQ(b.end_bin, 1u);
    SpectrumAnalyzer a(192);
    push_all(a, noise(kN, 80, 0.5f));
    for (float v : update(a, fs)) EXPECT_TRUE(v >= -90.0f && v <= 0.0f) << v;
    SpectrumAnalyzer fresh(192);
    push_all(fresh, noise(kN, 80, 0.5f));
    push_all(a, std::vector<float>(kN, 0.0f));
    for (int i = 0; i < 10; ++i) update(a, 48000.0f);
    push_all(a, noise(kN, 80, 0.5f));
    EXPECT_EQ(update(a, 48000.0f), update(fresh, 48000.0f));
  }
}

// ---------------------------------------------------------------------------
// Real time

TEST(SpectrumAnalyzerRealTime, PushAndUpdateAllocateNothing) {
  SpectrumAnalyzer a(192);
  const std::vector<float> signal = noise(3 * kN, 90, 0.5f);
  std::vector<float> out(192);
  testhost::AllocWatch::begin_counting();
  for (size_t i = 0; i < signal.size(); ++i) {
    spectrum_push(a, signal[i]);
    if (i % 4800 == 0) spectrum_update(a, out, i % 9600 == 0 ? 48000.0f : 44100.0f);
  }
  spectrum_update(a, out, kNaN);
  spectrum_update(a, out, 0.0f);
  spectrum_reset(a);
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
}

// ---------------------------------------------------------------------------
// Stereo pairs: each channel is analysed as an analyser of its own would
// analyse it, whatever the other channel holds.

TEST(StereoSpectrumAnalyzer, EachChannelMatchesTheReferenceThroughAScript) {
  constexpr float fs = 48000.0f;
  // Pushes of the left and right channel; the rings wrap, and the channels
  // differ in level by up to 80 dB, in content, or not at all.
  const struct {
    const char* name;
    std::vector<float> left, right;
  } steps[] = {
      {"loud noise left, quiet noise right", noise(5000, 30, 0.5f), noise(5000, 31, 5e-5f)},
      {"a tone on each side", sine(3000, 1000.0, fs, 1.0), sine(3000, 5000.0, fs, 0.05)},
      {"the same signal on both", noise(700, 32, 0.2f), noise(700, 32, 0.2f)},
      {"silence left, a low tone right", std::vector<float>(4096, 0.0f), sine(4096, 60.0, fs, 0.3)},
      {"no push", {}, {}},
      {"quiet noise left, loud right", noise(4500, 33, 3e-4f), noise(4500, 34, 1.0f)},
  };
  StereoSpectrumAnalyzer pair(192);
  ReferenceAnalyzer ref_l(192), ref_r(192);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    pair.push(step.left, step.right);
    ref_l.push(step.left);
    ref_r.push(step.right);
    std::vector<float> got_l(192, 1234.0f), got_r(192, 1234.0f);
    pair.update(got_l, got_r, fs);
    const std::vector<double> want[2] = {ref_l.update(fs), ref_r.update(fs)};
    const std::vector<float>* got[2] = {&got_l, &got_r};
    // The shared transform's rounding scales with the louder channel: bands
    // within 60 dB of the loudest band of either channel agree as closely as
    // a single analyser's, those further down (and the floor) to a hundredth
    // of a decibel, as in the single analyser's script.
    const double loudest =
        std::max(*std::max_element(want[0].begin(), want[0].end()), *std::max_element(want[1].begin(), want[1].end()));
    for (uint32_t c = 0; c < 2; ++c) {
      for (uint64_t j = 0; j < 192; ++j) {
        const bool close = want[c][j] > -89.0 && want[c][j] > loudest - 60.0;
        ASSERT_NEAR((*got[c])[j], want[c][j], close ? 2e-4 : 0.01) << "channel " << c << ", band " << j;
        EXPECT_EQ((*got[c])[j], pair.display_db(c)[j]);
      }
    }
  }
}

// A silent channel beside a full-scale one reads the floor in every band: the
// transform they share leaves nothing of the loud channel in the quiet one.
TEST(StereoSpectrumAnalyzer, SilentChannelBesideAFullScaleOneReadsTheFloor) {
  const std::vector<float> loud = noise(kN, 40, 1.0f);
  const std::vector<float> silent(kN, 0.0f);
  for (const bool loud_left : {true, false}) {
    SCOPED_TRACE(loud_left ? "loud left" : "loud right");
    StereoSpectrumAnalyzer pair(192);
    pair.push(loud_left ? loud : silent, loud_left ? silent : loud);
    std::vector<float> l(192), r(192);
    pair.update(l, r, 48000.0f);
    EXPECT_EQ(loud_left ? r : l, std::vector<float>(192, -90.0f));
    EXPECT_GT(*std::min_element(loud_left ? l.begin() : r.begin(), loud_left ? l.end() : r.end()), -60.0f);
  }
}

// Pushes of unequal length go as far as the shorter; reset forgets both rings
// and displays; updates with a bad rate or output size change nothing.
TEST(StereoSpectrumAnalyzer, PushResetAndRejectedUpdates) {
  StereoSpectrumAnalyzer pair(8);
  pair.push(std::vector<float>{1.0f, 2.0f, 3.0f}, std::vector<float>{4.0f, 5.0f});
  EXPECT_EQ(pair.write_pos(), 2u);
  EXPECT_EQ(pair.ring(0)[1], 2.0f);
  EXPECT_EQ(pair.ring(0)[2], 0.0f);
  EXPECT_EQ(pair.ring(1)[1], 5.0f);

  pair.push(noise(kN + 10, 50, 0.5f), noise(kN + 10, 51, 0.5f));
  std::vector<float> l(8, 1234.0f), r(8, 1234.0f), wrong(7, 1234.0f);
  pair.update(l, wrong, 48000.0f);
  pair.update(l, r, 0.0f);
  EXPECT_EQ(l, std::vector<float>(8, 1234.0f));
  EXPECT_EQ(std::vector<float>(pair.display_db(0).begin(), pair.display_db(0).end()), std::vector<float>(8, -90.0f));
  pair.update(l, r, 48000.0f);
  EXPECT_GT(*std::max_element(l.begin(), l.end()), -40.0f);

  pair.reset();
  EXPECT_EQ(pair.write_pos(), 0u);
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_TRUE(std::all_of(pair.ring(c).begin(), pair.ring(c).end(), [](float x) { return x == 0.0f; }));
    EXPECT_TRUE(std::all_of(pair.display_db(c).begin(), pair.display_db(c).end(), [](float x) { return x == -90.0f; }));
  }
}

// A bad sample in one channel reaches both: both fall toward the floor, and
// stay within range.
TEST(StereoSpectrumAnalyzer, NonFiniteSampleInOneChannelSilencesBoth) {
  for (const float bad : {kNaN, kInf}) {
    StereoSpectrumAnalyzer pair(192);
    std::vector<float> left = noise(kN, 70, 0.5f);
    left[1234] = bad;
    pair.push(left, noise(kN, 71, 0.5f));
    std::vector<float> l(192), r(192);
    pair.update(l, r, 48000.0f);
    EXPECT_EQ(l, std::vector<float>(192, -90.0f)) << bad;
    EXPECT_EQ(r, std::vector<float>(192, -90.0f)) << bad;
  }
}

TEST(StereoSpectrumAnalyzer, PushAndUpdateAllocateNothing) {
  StereoSpectrumAnalyzer pair(192);
  const std::vector<float> x = noise(512, 80, 0.5f);
  std::vector<float> l(192), r(192);
  pair.update(l, r, 48000.0f);  // lays the bands out
  testhost::AllocWatch::begin_counting();
  for (int i = 0; i < 20; ++i) {
    pair.push(x, x);
    pair.update(l, r, 48000.0f);
  }
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
}

}  // namespace
}  // namespace orvane::dsp
