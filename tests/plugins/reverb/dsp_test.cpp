// The reverb's network measured the way rooms are: decay times from the
// Schroeder integral of octave-band impulse responses, the onset, and the
// echo density of the response.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "common/dsp/analysis/lufs.h"
#include "plugins/reverb/processor.h"

namespace orvane::reverb {
namespace {

constexpr double kRate = 48000.0;

struct Setting {
  uint32_t id;
  double value;
};

// The wet response of one channel to a unit impulse, `seconds` long.
std::vector<float> impulse_response(std::initializer_list<Setting> settings, double seconds, uint32_t channels = 1) {
  ReverbShared shared;
  shared.params.store_raw(kDryWet, 1.0);
  for (const Setting& s : settings) shared.params.store_raw(s.id, s.value);
  ReverbProcessor proc(shared, kRate, 512);
  const size_t n = static_cast<size_t>(seconds * kRate);
  std::vector<float> left(n, 0.0f), right(n, 0.0f);
  left[0] = 1.0f;
  right[0] = 1.0f;
  for (size_t at = 0; at < n; at += 512) {
    const uint32_t frames = static_cast<uint32_t>(std::min<size_t>(512, n - at));
    const float* in[2] = {left.data() + at, right.data() + at};
    float* out[2] = {left.data() + at, right.data() + at};
    reverb_render(proc, in, out, channels, frames);
  }
  return left;
}

// A one-octave band around `hz`: two band-pass sections (cookbook, Q = sqrt 2).
std::vector<float> octave_band(const std::vector<float>& x, double hz) {
  dsp::LufsBiquad s;
  const double w = 2.0 * std::numbers::pi * hz / kRate;
  const double alpha = std::sin(w) / (2.0 * std::numbers::sqrt2);
  const double a0 = 1.0 + alpha;
  s.b0 = alpha / a0;
  s.b1 = 0.0;
  s.b2 = -alpha / a0;
  s.a1 = -2.0 * std::cos(w) / a0;
  s.a2 = (1.0 - alpha) / a0;
  dsp::LufsBiquad t = s;
  std::vector<float> y(x.size());
  for (size_t i = 0; i < x.size(); ++i) y[i] = static_cast<float>(t.step(s.step(x[i])));
  return y;
}

// RT60 from the Schroeder backward integral, fitted between -5 and -25 dB.
double rt60(const std::vector<float>& h) {
  std::vector<double> edc(h.size());
  double sum = 0.0;
  for (size_t i = h.size(); i-- > 0;) {
    sum += static_cast<double>(h[i]) * h[i];
    edc[i] = sum;
  }
  const double total = edc[0];
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  size_t count = 0;
  for (size_t i = 0; i < h.size(); ++i) {
    const double db = 10.0 * std::log10(edc[i] / total);
    if (db > -5.0) continue;
    if (db < -25.0) break;
    const double t = static_cast<double>(i) / kRate;
    sx += t;
    sy += db;
    sxx += t * t;
    sxy += t * db;
    ++count;
  }
  const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
  return -60.0 / slope;
}

TEST(ReverbDecay, MidBandDecayTimeFollowsDecay) {
  for (double decay : {0.5, 2.0, 8.0}) {
    const auto h = impulse_response({{kDecay, decay}, {kBassMult, 1.0}, {kHighShelf, 0.0}}, decay * 0.6 + 0.5);
    EXPECT_NEAR(rt60(octave_band(h, 1000.0)), decay, 0.1 * decay) << "Decay " << decay;
  }
}

TEST(ReverbDecay, BassMultStretchesTheLowBand) {
  // Without early reflections: the loop's own decay, not the onset's balance.
  const auto base = impulse_response({{kDecay, 1.0}, {kBassMult, 1.0}, {kHighShelf, 0.0}, {kEarly, 0.0}}, 1.6);
  const auto bass = impulse_response({{kDecay, 1.0}, {kBassMult, 2.0}, {kHighShelf, 0.0}, {kEarly, 0.0}}, 2.6);
  const double ratio = rt60(octave_band(bass, 125.0)) / rt60(octave_band(base, 125.0));
  EXPECT_NEAR(ratio, 2.0, 0.3);
  // Two octaves above BassFreq (a first-order split's transition is about
  // that wide) the decay is Decay's again.
  EXPECT_NEAR(rt60(octave_band(bass, 3000.0)), 1.0, 0.1);
}

TEST(ReverbShape, WetSoundStartsAtThePredelay) {
  for (double ms : {0.0, 12.5, 37.5, 500.0}) {
    const auto h = impulse_response({{kPredelay, ms}}, 0.6);
    const size_t onset = static_cast<size_t>(std::round(ms / 1000.0 * kRate));
    size_t first = 0;
    while (first < h.size() && h[first] == 0.0f) ++first;
    EXPECT_EQ(first, onset) << ms << " ms";
  }
}

// Normalised echo density over 20 ms windows (1 for Gaussian noise); the
// first time it reaches `level`, in seconds.
double echo_density_time(const std::vector<float>& h, double level) {
  const size_t window = static_cast<size_t>(0.02 * kRate);
  const double gaussian = std::erfc(1.0 / std::numbers::sqrt2);
  for (size_t start = 0; start + window <= h.size(); start += window / 4) {
    double energy = 0.0;
    for (size_t i = start; i < start + window; ++i) energy += static_cast<double>(h[i]) * h[i];
    const double sigma = std::sqrt(energy / window);
    size_t outside = 0;
    for (size_t i = start; i < start + window; ++i) outside += std::abs(h[i]) > sigma ? 1 : 0;
    if (static_cast<double>(outside) / window / gaussian >= level) return (start + window / 2) / kRate;
  }
  return 1e9;
}

TEST(ReverbShape, ResponseTurnsDenseWithinATenthOfASecond) {
  for (double mode : {0.0, 1.0, 2.0, 18.0}) {
    const auto h = impulse_response({{kMode, mode}}, 0.4);
    EXPECT_LE(echo_density_time(h, 0.9), 0.1) << kModeNames[static_cast<size_t>(mode)];
  }
}

TEST(ReverbShape, EveryModeDiesAway) {
  for (size_t mode = 0; mode < kModeCount; ++mode) {
    ReverbShared shared;
    shared.params.store_raw(kDryWet, 1.0);
    shared.params.store_raw(kMode, static_cast<double>(mode));
    shared.params.store_raw(kDecay, 1.0);
    shared.params.store_raw(kDepth, 50.0);
    ReverbProcessor proc(shared, kRate, 512);
    std::vector<float> block(512);
    uint32_t seed = 1;
    bool finite = true;
    const auto level = [&](bool noise, int blocks) -> double {
      double energy = 0.0;
      for (int b = 0; b < blocks; ++b) {
        for (float& x : block) {
          seed = seed * 1664525u + 1013904223u;
          x = noise ? static_cast<float>(seed >> 8) / 16777216.0f - 0.5f : 0.0f;
        }
        const float* in[1] = {block.data()};
        float* out[1] = {block.data()};
        reverb_render(proc, in, out, 1, 512);
        for (float y : block) {
          finite = finite && std::isfinite(y);
          energy += static_cast<double>(y) * y;
        }
      }
      return energy / (blocks * 512.0);
    };
    level(true, 47);  // half a second of noise
    const double start = level(false, 10);
    level(false, 300);
    const double end = level(false, 10);
    EXPECT_TRUE(finite) << kModeNames[mode];
    EXPECT_LT(10.0 * std::log10(end / start), -60.0) << kModeNames[mode];
  }
}

// A change from an 8-line mode to a 16-line one brings in lines that have
// not sounded: they must join at their own lengths. Gliding up from a stale
// length they would answer the next sound at once, as a short comb sweeping
// up for a second or more.
TEST(ReverbShape, LinesJoiningOnAModeChangeStartAtTheirLength) {
  ReverbShared shared;
  shared.params.store_raw(kDryWet, 1.0);
  shared.params.store_raw(kEarly, 0.0);
  shared.params.store_raw(kMode, 2.0);  // Room: 8 lines, the shortest about 6 ms
  ReverbProcessor proc(shared, kRate, 512);
  std::vector<float> block(512, 0.0f);
  const float* in[1] = {block.data()};
  float* out[1] = {block.data()};
  reverb_render(proc, in, out, 1, 512);
  shared.params.store_raw(kMode, 0.0);  // Concert Hall: 16 lines
  reverb_configure(proc, shared.params, false);
  std::fill(block.begin(), block.end(), 0.0f);
  block[0] = 1.0f;
  reverb_render(proc, in, out, 1, 512);
  // No line is shorter than the Room's shortest (about 290 samples).
  for (size_t i = 0; i < 250; ++i) ASSERT_EQ(block[i], 0.0f) << "sample " << i;
}

// The renderer works in chunks inside each host block: the sound must not
// depend on how the host cuts its blocks. Without modulation every sample
// takes the same arithmetic whatever the cut; with it, only the phasor's
// renormalisation moves with the cut.
TEST(ReverbShape, SoundDoesNotDependOnTheHostBlockSize) {
  struct Case {
    const char* name;
    std::vector<Setting> settings;
    float tolerance;
  };
  const Case cases[] = {
      {"Concert Hall", {}, 0.0f},
      {"Room", {{kMode, 2.0}}, 0.0f},
      {"gliding predelay and size", {{kPredelay, 40.0}}, 0.0f},
      {"smallest Ambience, deepest fastest sweep",
       {{kMode, 6.0}, {kSize, 0.0}, {kBigness, 0.0}, {kDepth, 100.0}, {ParamId::kRate, 10.0}, {kDetune, 1.0}},
       2e-3f},
  };
  const auto render = [](const Case& c, uint32_t block) {
    ReverbShared shared;
    shared.params.store_raw(kChannels, 2.0);
    shared.params.store_raw(kDryWet, 1.0);
    for (const Setting& s : c.settings) shared.params.store_raw(s.id, s.value);
    ReverbProcessor proc(shared, kRate, block);
    const size_t n = static_cast<size_t>(0.5 * kRate);
    std::vector<float> left(n), right(n);
    uint32_t seed = 7;
    for (size_t i = 0; i < n / 4; ++i) {
      seed = seed * 1664525u + 1013904223u;
      left[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
      right[i] = 0.5f * left[i];
    }
    const size_t half = n / 2;
    for (size_t at = 0; at < n;) {
      if (at == half) {
        // Halfway a new predelay and size: every length glides.
        shared.params.store_raw(kPredelay, 10.0);
        shared.params.store_raw(kSize, 60.0);
        reverb_configure(proc, shared.params, false);
      }
      const uint32_t frames = static_cast<uint32_t>(std::min<size_t>(block, (at < half ? half : n) - at));
      const float* in[2] = {left.data() + at, right.data() + at};
      float* out[2] = {left.data() + at, right.data() + at};
      reverb_render(proc, in, out, 2, frames);
      at += frames;
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
  };
  for (const Case& c : cases) {
    const std::vector<float> reference = render(c, 512);
    for (uint32_t block : {1u, 7u, 64u, 333u, 4096u}) {
      const std::vector<float> got = render(c, block);
      float worst = 0.0f;
      for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - reference[i]));
      EXPECT_LE(worst, c.tolerance) << c.name << ", blocks of " << block;
    }
  }
}

}  // namespace
}  // namespace orvane::reverb
