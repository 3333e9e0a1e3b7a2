// The spectral dynamics stage: its delay and transparency, which bins a band
// acts on, the limits of its range, stereo detection and allocation.
#include "plugins/equalizer/spectral.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "host/alloc_watch.h"

namespace orvane::equalizer {
namespace {

constexpr float kRate = 48000.0f;
using Stage = SpectralDynamics;

std::array<SpectralBandSettings, 32> settings_with(const SpectralBandSettings& s, uint32_t band = 0) {
  std::array<SpectralBandSettings, 32> all{};
  all[band] = s;
  return all;
}

SpectralBandSettings active_band(uint8_t type, float freq, float threshold, float range) {
  SpectralBandSettings s;
  s.freq = freq;
  s.q = 1.0f;
  s.threshold = threshold;
  s.ratio = 8.0f;
  s.knee = 0.0f;
  s.range = range;
  s.attack_ms = 1.0f;
  s.release_ms = 50.0f;
  s.type = type;
  s.active = true;
  return s;
}

std::vector<float> sine(float freq, float amplitude, size_t n) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = amplitude * std::sin(6.2831853f * freq * static_cast<float>(i) / kRate);
  return x;
}

float rms(const float* x, size_t n) {
  double s = 0;
  for (size_t i = 0; i < n; ++i) s += double(x[i]) * x[i];
  return static_cast<float>(std::sqrt(s / n));
}

TEST(EqSpectral, WithNoActiveBandTheOutputIsTheInputTwoThousandSamplesLate) {
  Stage stage(kRate);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> x(12000), sc(12000, 0.3f);
  for (float& v : x) v = d(rng);
  std::vector<float> y = x;
  for (size_t at = 0; at < y.size(); at += 700) {
    const size_t n = std::min<size_t>(700, y.size() - at);
    stage.process_mono(std::span<float>(y.data() + at, n), std::span<const float>(sc.data() + at, n));
  }
  for (size_t i = 0; i < Stage::kDelay; ++i) ASSERT_EQ(y[i], 0.0f) << i;
  // Where frames overlap fully (from 3 hops on) the windows add up exactly.
  for (size_t i = Stage::kDelay + 2048; i < y.size(); ++i) ASSERT_NEAR(y[i], x[i - Stage::kDelay], 2e-5f) << i;
}

struct BinCase {
  const char* what;
  SpectralBandSettings settings;
  bool expect_bins;
};

TEST(EqSpectral, BandsActOnlyWhereTheirThresholdDiffersOrTheirDetectorRises) {
  const BinCase cases[] = {
      // A bell whose threshold equals its gain (range = -gain): its reference
      // and threshold curves coincide.
      {"bell, threshold equal to gain", active_band(1, 1000.0f, 6.0f, -6.0f), false},
      {"bell, threshold below gain", active_band(1, 1000.0f, -6.0f, -6.0f), true},
      {"low-pass", active_band(0, 1000.0f, -20.0f, 6.0f), false},
      {"band-pass", active_band(6, 1000.0f, -20.0f, 6.0f), false},
      {"high shelf", active_band(4, 4000.0f, -20.0f, 6.0f), true},
  };
  for (const BinCase& c : cases) {
    Stage stage(kRate);
    stage.configure(settings_with(c.settings), kRate);
    const SpectralBand& band = stage.band(0);
    bool any = false;
    for (uint32_t k = 0; k < Stage::kBins; ++k) any |= band.in_band[k] != 0;
    EXPECT_EQ(any, c.expect_bins) << c.what;
    // Below 20 Hz and above 20 kHz nothing is ever in band: at 48 kHz bin 0
    // and the bins above 853.
    EXPECT_EQ(band.in_band[0], 0) << c.what;
    for (uint32_t k = 854; k < Stage::kBins; ++k) ASSERT_EQ(band.in_band[k], 0) << c.what << " bin " << k;
  }
}

// A loud tone in a high shelf's bins: a range of 6 dB cuts it by at most
// 6 dB, a range of -6 dB raises it by at most 6 dB.
TEST(EqSpectral, TheRangeLimitsTheGain) {
  for (const float range : {6.0f, -6.0f}) {
    Stage stage(kRate);
    stage.configure(settings_with(active_band(4, 2000.0f, -40.0f, range)), kRate);
    std::vector<float> x = sine(8000.0f, 0.5f, 48000);
    for (size_t at = 0; at < x.size(); at += 500) stage.process_mono(std::span<float>(x.data() + at, 500), {});
    const float in = 0.5f / std::sqrt(2.0f);
    const float change_db = 20.0f * std::log10(rms(x.data() + 40000, 8000) / in);
    EXPECT_NEAR(change_db, range > 0 ? -6.0f : 6.0f, 0.5f) << range;
  }
}

TEST(EqSpectral, AStereoFrameDetectsOnTheLouderChannelAndSeparatesTheOutputs) {
  Stage stage(kRate);
  stage.configure(settings_with(active_band(4, 2000.0f, -30.0f, 12.0f)), kRate);
  std::vector<float> l = sine(8000.0f, 0.5f, 48000), r(48000, 0.0f);
  for (size_t at = 0; at < l.size(); at += 480) {
    stage.process_stereo(std::span<float>(l.data() + at, 480), std::span<float>(r.data() + at, 480), {}, {});
  }
  const float change_db = 20.0f * std::log10(rms(l.data() + 40000, 8000) / (0.5f / std::sqrt(2.0f)));
  EXPECT_LT(change_db, -10.0f);
  EXPECT_LT(rms(r.data() + 40000, 8000), 1e-5f) << "the left channel leaked into the right";
  // The settled gain of the band's bins near 8 kHz is a cut.
  EXPECT_LT(stage.band(0).gain_db[341], -10.0f);
}

TEST(EqSpectral, ASidechainBandListensToTheSidechainAndAMissingOneIsSilence) {
  SpectralBandSettings s = active_band(4, 2000.0f, -30.0f, 12.0f);
  s.use_sidechain = true;
  for (const bool give : {true, false}) {
    Stage stage(kRate);
    stage.configure(settings_with(s), kRate);
    std::vector<float> x = sine(8000.0f, 0.05f, 48000);
    const std::vector<float> sc = sine(8000.0f, 0.9f, 48000);
    for (size_t at = 0; at < x.size(); at += 480) {
      stage.process_mono(std::span<float>(x.data() + at, 480),
                         give ? std::span<const float>(sc.data() + at, 480) : std::span<const float>());
    }
    const float change_db = 20.0f * std::log10(rms(x.data() + 40000, 8000) / (0.05f / std::sqrt(2.0f)));
    if (give) {
      EXPECT_LT(change_db, -10.0f);
    } else {
      EXPECT_NEAR(change_db, 0.0f, 0.3f);
    }
  }
}

TEST(EqSpectral, UnchangedSettingsKeepTheBandsStateAndResetRestsIt) {
  Stage stage(kRate);
  const auto settings = settings_with(active_band(4, 2000.0f, -30.0f, 12.0f));
  stage.configure(settings, kRate);
  std::vector<float> x = sine(8000.0f, 0.5f, 9600);
  for (size_t at = 0; at < x.size(); at += 480) stage.process_mono(std::span<float>(x.data() + at, 480), {});
  const float envelope = stage.band(0).envelope_db[341];
  EXPECT_GT(envelope, -60.0f);
  stage.configure(settings, kRate);
  EXPECT_EQ(stage.band(0).envelope_db[341], envelope);
  stage.reset();
  EXPECT_EQ(stage.band(0).envelope_db[341], -120.0f);
  EXPECT_EQ(stage.band(0).gain_db[341], 0.0f);
  EXPECT_EQ(stage.write_pos(), 0u);
  EXPECT_TRUE(stage.band(0).configured);
}

TEST(EqSpectral, ProcessingAndConfiguringNeitherAllocateNorFree) {
  Stage stage(kRate);
  std::vector<float> l(256, 0.1f), r(256, 0.2f), sc(256, 0.3f);
  testhost::AllocWatch::begin_counting();
  for (int i = 0; i < 400; ++i) {
    SpectralBandSettings s = active_band(static_cast<uint8_t>(1 + 3 * (i % 3)), 500.0f + i, -20.0f, 6.0f);
    s.slope = static_cast<uint8_t>(i % 5);
    s.use_sidechain = i % 2 == 0;
    stage.configure(settings_with(s, i % 32), kRate);
    stage.process_stereo(l, r, sc, sc);
  }
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
}

}  // namespace
}  // namespace orvane::equalizer
