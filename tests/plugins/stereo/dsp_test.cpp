// The stereo processor's sound: flat and mono-safe when neutral, band side
// gains, the side monitor, the delay section, and whole scope snapshots.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "plugins/stereo/processor.h"

namespace orvane::stereo {
namespace {

constexpr double kRate = 48000.0;

struct Setting {
  uint32_t id;
  double value;
};

struct Output {
  std::vector<float> left, right;
};

// Renders the inputs in blocks of 256 with the settings given.
Output render(std::initializer_list<Setting> settings, std::vector<float> left, std::vector<float> right,
              SectionSwitches on = {}) {
  StereoShared shared;
  for (const Setting& s : settings) shared.params.store_raw(s.id, s.value);
  StereoProcessor proc(shared, kRate, 256);
  for (size_t at = 0; at < left.size(); at += 256) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(256, left.size() - at));
    const float* in[2] = {left.data() + at, right.data() + at};
    float* out[2] = {left.data() + at, right.data() + at};
    stereo_render(proc, shared.params, on, in, out, n);
  }
  return {std::move(left), std::move(right)};
}

std::vector<float> sine(double hz, double amplitude, size_t n) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i)
    x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / kRate));
  return x;
}

// Amplitude of the hz component over the second half (the start settles).
double amplitude(const std::vector<float>& x, double hz) {
  double re = 0.0, im = 0.0;
  const size_t from = x.size() / 2;
  for (size_t i = from; i < x.size(); ++i) {
    const double w = 2.0 * std::numbers::pi * hz * i / kRate;
    re += x[i] * std::cos(w);
    im += x[i] * std::sin(w);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(x.size() - from);
}

double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

std::vector<float> difference_half(const Output& o) {
  std::vector<float> s(o.left.size());
  for (size_t i = 0; i < s.size(); ++i) s[i] = 0.5f * (o.left[i] - o.right[i]);
  return s;
}

constexpr double kProbes[] = {30.0, 120.0, 400.0, 1000.0, 2500.0, 4000.0, 9000.0, 16000.0};

TEST(StereoSound, NeutralSettingsAreFlatAndKeepMonoMono) {
  for (double hz : kProbes) {
    const size_t n = 24000;
    const Output o = render({}, sine(hz, 0.5, n), std::vector<float>(n, 0.0f));
    EXPECT_NEAR(db(amplitude(o.left, hz) / 0.5), 0.0, 0.1) << hz << " Hz";
    EXPECT_LT(db(amplitude(o.right, hz) / 0.5), -60.0) << hz << " Hz";
  }
  std::vector<float> noise(48000);
  uint32_t seed = 7;
  for (float& x : noise) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  // Mono in, mono out, whatever the sections do to the side signal.
  const Output o = render({{kLowGain, 100}, {kHighGain, 0}, {kDensity, 1.0}, {kLowDelay, 50}}, noise, noise);
  EXPECT_EQ(o.left, o.right);
}

TEST(StereoSound, LowGainZeroRemovesTheLowSideOnly) {
  const size_t n = 48000;
  // X1 at 400 Hz: 50 Hz lies three octaves below it; 12 kHz is in the high band.
  const Output low = render({{kLowGain, 0}}, sine(50.0, 0.5, n), std::vector<float>(n, 0.0f));
  EXPECT_LT(db(amplitude(difference_half(low), 50.0) / 0.25), -60.0);
  const Output high = render({{kLowGain, 0}}, sine(12000.0, 0.5, n), std::vector<float>(n, 0.0f));
  EXPECT_NEAR(db(amplitude(difference_half(high), 12000.0) / 0.25), 0.0, 0.1);
  EXPECT_NEAR(db(amplitude(high.left, 12000.0) / 0.5), 0.0, 0.1);
}

TEST(StereoSound, BandGainsScaleTheSideSignal) {
  const size_t n = 24000;
  const std::pair<double, double> cases[] = {{100.0, 2.0}, {25.0, 0.5}, {50.0, 1.0}};
  for (auto [gain, ratio] : cases) {
    // Midway between the splits (400 and 4000 Hz) the other bands still leak
    // in a little.
    const Output o = render({{kMidGain, gain}}, sine(1265.0, 0.5, n), sine(1265.0, 0.1, n));
    EXPECT_NEAR(amplitude(difference_half(o), 1265.0), 0.2 * ratio, 0.2 * ratio * 0.04) << gain;
  }
}

TEST(StereoSound, SideMonitorGivesHalfTheDifferenceOnBothChannels) {
  for (double hz : {100.0, 1000.0, 8000.0}) {
    const size_t n = 24000;
    const Output o = render({{kMonitorMode, 2}}, sine(hz, 0.8, n), sine(hz, 0.2, n));
    EXPECT_NEAR(amplitude(o.left, hz), 0.3, 0.3 * 0.012) << hz;
    EXPECT_EQ(o.left, o.right);
  }
}

TEST(StereoSound, DelaySectionDelaysOneChannelAndSwitchedOffPassesUntouched) {
  const size_t n = 4800;
  std::vector<float> impulse(n, 0.0f);
  impulse[100] = 1.0f;
  const auto peak_at = [](const std::vector<float>& x) {
    size_t best = 0;
    for (size_t i = 0; i < x.size(); ++i)
      if (std::abs(x[i]) > std::abs(x[best])) best = i;
    return best;
  };
  // All three bands at 100: the right channel 10 ms (480 samples) late.
  const std::initializer_list<Setting> late_right = {{kLowDelay, 100}, {kMidDelay, 100}, {kHighDelay, 100}};
  const Output o = render(late_right, impulse, impulse);
  EXPECT_NEAR(static_cast<double>(peak_at(o.right)) - static_cast<double>(peak_at(o.left)), 480.0, 2.0);
  const Output off = render(late_right, impulse, impulse, {true, false, true});
  EXPECT_EQ(off.left, off.right);
}

TEST(StereoScope, ReaderNeverKeepsATornSnapshot) {
  ScopeSnapshot scope;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::vector<float> block(512);
    for (uint32_t k = 1; !stop.load(); ++k) {
      std::fill(block.begin(), block.end(), static_cast<float>(k % 1000) / 1000.0f);
      write_scope(scope, block.data(), block.data(), 512);
    }
  });
  ScopeData data;
  int whole = 0;
  for (int attempt = 0; attempt < 20000; ++attempt) {
    if (!read_scope(scope, data)) continue;
    ++whole;
    for (uint32_t i = 0; i < data.count; ++i) {
      ASSERT_EQ(data.left[i], data.left[0]) << "torn at " << i;
      ASSERT_EQ(data.right[i], data.left[0]) << "torn at " << i;
    }
    if (data.count > 0) {
      ASSERT_EQ(data.peak, std::abs(data.left[0]));
    }
  }
  stop.store(true);
  writer.join();
  EXPECT_GT(whole, 0);
}

TEST(StereoScope, SnapshotSamplesTheBlockEvenly) {
  ScopeSnapshot scope;
  std::vector<float> left(2048), right(2048);
  for (size_t i = 0; i < left.size(); ++i) {
    left[i] = static_cast<float>(i) / 4096.0f;
    right[i] = -2.0f;  // clamped to -1
  }
  write_scope(scope, left.data(), right.data(), 2048);
  ScopeData data;
  ASSERT_TRUE(read_scope(scope, data));
  EXPECT_EQ(data.count, 512u);
  EXPECT_EQ(data.left[1], left[4]);
  EXPECT_EQ(data.left[511], left[2044]);
  EXPECT_EQ(data.right[0], -1.0f);
  EXPECT_EQ(data.peak, 1.0f);
  EXPECT_EQ(data.sequence % 2, 0u);
}

}  // namespace
}  // namespace orvane::stereo
