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
  KitRetireQueue retire;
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
      {"default 44.1k", false, 44100.0f, 300.0f},    {"default 48k", false, 48000.0f, 300.0f},
      {"default 192k", false, 192000.0f, 300.0f},    {"heavy 44.1k", true, 44100.0f, 300.0f},
      {"heavy 48k", true, 48000.0f, 1200.0f},        {"heavy 192k", true, 192000.0f, 300.0f},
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

}  // namespace
}  // namespace orvane::kick
