#include "plugins/kick/dsp/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace orvane::kick {
namespace {

dsp::Envelope curve(std::initializer_list<dsp::EnvPoint> points) { return dsp::Envelope{points}; }

// Every stage busy: three layers, FM, oscillator filters following curves,
// pink and brown noise with curves, layer and master distortion, a closing
// master filter, a falling global curve and a limiter that works.
KickInstrument heavy_instrument(float fs) {
  KickInstrument inst = kick_instrument_new(fs);
  inst.length_ms = 300.0f;
  for (size_t l = 0; l < 3; ++l) {
    KickLayer& layer = inst.layers[l];
    layer.enabled = true;
    layer.amplitude = 0.8f;
    layer.filter_type = static_cast<uint8_t>(1 + l % 3);
    layer.cutoff = 900.0f + 500.0f * static_cast<float>(l);
    layer.q = 1.5f;
    layer.distortion.drive = 0.3f;
    layer.distortion.kind = static_cast<uint8_t>(2 + l);
    layer.distortion.gain = curve({{0.0f, 1.0f, 0.33f, 0.2f}, {1.0f, 0.4f, 0.33f, 0.0f}});
    for (size_t k = 0; k < 2; ++k) {
      KickOsc& o = layer.osc[k];
      set_oscillator_waveform(o, static_cast<uint8_t>((l + k) % 4));
      o.mod.base_freq_hz = 55.0f * static_cast<float>(1 + k + l);
      o.mod.amplitude = 0.7f;
      o.mod.fm_amount = 0.6f;
      o.mod.pitch_env = curve({{0.0f, 4.0f, 0.33f, -1.0f}, {0.2f, 1.0f, 0.33f, 0.0f}, {1.0f, 0.8f, 0.33f, 0.0f}});
      o.mod.amp_env = curve({{0.0f, 1.0f}, {0.6f, 0.3f}, {1.0f, 0.0f}});
      o.mod.freq_env = curve({{0.0f, 0.5f}, {1.0f, 0.0f}});
      o.mod.freq_env_mode = 1;
      o.filter_type = 1;
      o.mod.cutoff_hz = 3000.0f;
      o.mod.resonance = 2.0f;
      rebuild_oscillator_filter(o);
      o.mod.filter_cutoff_env = curve({{0.0f, 1.0f}, {1.0f, 0.1f}});
      o.mod.filter_q_env = curve({{0.0f, 1.0f}, {1.0f, 2.0f}});
      o.mod.distortion->drive = 0.2f;
      o.mod.distortion->kind = 6;
      o.initial_phase = 0.5f;
    }
    layer.noise.amplitude = 0.5f;
    layer.noise.density = 0.7f;
    layer.noise.noise_type = static_cast<uint8_t>(l);  // white, pink, brown
    layer.noise.cutoff = 5000.0f;
    layer.noise.amp_env = curve({{0.0f, 1.0f}, {0.1f, 0.2f}, {1.0f, 0.0f}});
    layer.noise.density_env = curve({{0.0f, 0.5f}, {1.0f, 1.0f}});
  }
  inst.master_filter_type = 1;
  inst.master_cutoff = 200.0f;
  inst.master_q = 3.0f;
  inst.master_distortion.drive = 0.5f;
  inst.master_distortion.kind = 1;
  inst.master_distortion.gain = curve({{0.0f, 1.0f}, {1.0f, 0.5f}});
  inst.global_amp = curve({{0.0f, 1.0f, 0.33f, 0.0f}, {0.5f, 0.6f, 0.33f, 0.1f}, {1.0f, 0.0f, 0.33f, 0.0f}});
  inst.output_gain_db = 9.0f;
  inst.limiter_threshold_db = -6.0f;
  inst.limiter_release_ms = 20.0f;
  // One oscillator plays a sample.
  std::vector<float> frames(700);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = std::sin(0.05f * static_cast<float>(i));
  set_oscillator_sample(inst.layers[2].osc[1], frames, 44100.0f);
  return inst;
}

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
