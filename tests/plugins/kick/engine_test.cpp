#include "plugins/kick/dsp/engine.h"
#include "plugins/kick/heavy_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace orvane::kick {
namespace {

// The whole hit in one call, with the note-on's velocity and clipping.
std::vector<float> whole_hit(const KickInstrument& source, size_t n, uint8_t key, float velocity) {
  KickInstrument inst = clone_kick_instrument(source);
  std::vector<float> out(n);
  float limiter = 0.0f;
  kick_render(inst, out.data(), n, n, key, limiter);
  for (float& x : out) {
    if (velocity < 1.0f) x *= velocity;
    x = std::clamp(x, -1.0f, 1.0f);
  }
  return out;
}

// The same hit played by the engine over random block sizes.
std::vector<float> played_hit(const KickInstrument& source, float fs, size_t n, uint8_t key, float velocity,
                              uint32_t seed) {
  KickBank bank = kick_bank_new(0, fs);
  bank.instruments.push_back(clone_kick_instrument(source));
  KickKitHandOver retire;
  KickEngine engine(kick_kit_new(bank, fs, 1), fs, &retire);
  kick_engine_note(engine, 0, key, velocity);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> block(1, 4096);
  std::vector<float> out(n), mix(4096);
  for (size_t done = 0; done < n;) {
    const size_t b = std::min(block(rng), n - done);
    kick_engine_render(engine, mix.data(), b);
    std::copy_n(mix.data(), b, out.data() + done);
    done += b;
  }
  return out;
}

void expect_bitwise_equal(const std::vector<float>& a, const std::vector<float>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
      FAIL() << "first difference at sample " << i << ": " << a[i] << " vs " << b[i];
    }
  }
}

struct ProgressiveCase {
  const char* name;
  bool heavy;
  float fs;
  float length_ms;
};

TEST(KickEngine, BlockRenderEqualsWholeHitBitForBit) {
  const ProgressiveCase cases[] = {
      {"default 44.1k", false, 44100.0f, 300.0f},       {"default 48k", false, 48000.0f, 300.0f},
      {"default 192k", false, 192000.0f, 300.0f},       {"heavy 44.1k", true, 44100.0f, 300.0f},
      {"heavy 48k", true, 48000.0f, 1200.0f},           {"heavy 192k", true, 192000.0f, 300.0f},
      {"heavy 192k longest", true, 192000.0f, 4000.0f},
  };
  uint32_t seed = 1;
  for (const ProgressiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    KickInstrument inst = c.heavy ? heavy_instrument(c.fs) : kick_instrument_new(c.fs);
    inst.length_ms = c.length_ms;
    const size_t n = kick_hit_samples(c.length_ms, c.fs);
    const std::vector<float> whole = whole_hit(inst, n, 40, 0.8f);
    expect_bitwise_equal(played_hit(inst, c.fs, n, 40, 0.8f, seed++), whole);
    float peak = 0.0f;
    for (float x : whole) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.01f);
  }
  EXPECT_EQ(kick_hit_samples(4000.0f, 192000.0f), 768000u);
}

// The hit's length: 10 ms at 48 kHz is 480 samples; more than 768,000 is cut.
TEST(KickEngine, HitLengthsAreClampedToTheBuffer) {
  EXPECT_EQ(kick_hit_samples(10.0f, 48000.0f), 480u);
  EXPECT_EQ(kick_hit_samples(5000.0f, 192000.0f), 768000u);
  EXPECT_EQ(kick_hit_samples(0.0f, 48000.0f), 1u);
  EXPECT_EQ(kick_hit_samples(std::nanf(""), 48000.0f), 1u);
}

// The layers are rendered together, stage by stage, their filters side by
// side; each must still sound as it does alone. With the master chain
// neutral a hit is the sum of its layers, so the three-layer hit equals the
// sum of three hits of one layer each, bit for bit. Busy, varied layers: one
// oscillator without a filter, one silent, a layer without noise.
TEST(KickEngine, LayersRenderedTogetherEqualEachAlone) {
  for (const float fs : {44100.0f, 192000.0f}) {
    SCOPED_TRACE(fs);
    KickInstrument inst = heavy_instrument(fs);
    inst.master_filter_type = 0;
    inst.master_distortion.drive = 0.0f;
    inst.global_amp = dsp::kick_flat_gain_curve();
    inst.output_gain_db = 0.0f;
    inst.limiter_threshold_db = 6.0f;
    inst.layers[1].osc[0].filter_type = 0;
    rebuild_oscillator_filter(inst.layers[1].osc[0]);
    inst.layers[0].osc[1].mod.amplitude = 0.0f;
    inst.layers[2].noise.amplitude = 0.0f;
    const size_t n = kick_hit_samples(inst.length_ms, fs);
    const auto render = [&](int only) {
      KickInstrument copy = clone_kick_instrument(inst);
      for (int l = 0; l < 3; ++l) copy.layers[l].enabled = only < 0 || only == l;
      std::vector<float> out(n);
      float limiter = 0.0f;
      kick_render(copy, out.data(), n, n, 45, limiter);
      return out;
    };
    const std::vector<float> together = render(-1);
    const std::vector<float> l0 = render(0), l1 = render(1), l2 = render(2);
    std::vector<float> sum(n);
    for (size_t i = 0; i < n; ++i) sum[i] = (l0[i] + l1[i]) + l2[i];
    expect_bitwise_equal(together, sum);
    float smallest_peak = 1e9f;
    for (const auto* layer : {&l0, &l1, &l2}) {
      float peak = 0.0f;
      for (float x : *layer) peak = std::max(peak, std::fabs(x));
      smallest_peak = std::min(smallest_peak, peak);
    }
    EXPECT_GT(smallest_peak, 0.01f);
  }
}

}  // namespace
}  // namespace orvane::kick
