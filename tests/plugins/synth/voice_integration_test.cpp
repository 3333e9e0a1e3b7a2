// One whole voice, built and configured the way the engine does it, playing
// notes of the default patch and of small variations of it: pitch, envelope
// timing, the end of a note, a stolen voice, pitch modulation and a Scala
// scale, all read from the rendered audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "plugins/synth/dsp/tuning.h"
#include "common/dsp/osc/wavetable_bank.h"
#include "plugins/synth/dsp/synth_params.h"
#include "plugins/synth/dsp/voice.h"
#include "plugins/synth/param_table.h"

namespace orvane::synth {
namespace {

constexpr float kRate = 48000.0f;

class VoiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dsp::wavetable_bank_prepare();
    values = default_param_values();
  }

  // A voice configured from `values`, as the engine configures its pool.
  std::unique_ptr<SynthVoice> make_voice(std::shared_ptr<const dsp::TuningScale> scale = nullptr) {
    SynthParams params = map_all_settings(values);
    params.custom_scale = std::move(scale);
    auto voice = synth_voice_new(kRate);
    voice_apply_params(*voice, params);
    return voice;
  }

  // Renders `frames` frames in pieces of 64, as the engine's blocks do.
  static std::vector<float> render(SynthVoice& voice, size_t frames, std::vector<float>* right_out = nullptr) {
    std::vector<float> left(frames), right(frames);
    const std::vector<float> zeros(64, 0.0f);
    std::array<std::span<const float>, kSynthLfoCount> scene;
    scene.fill(std::span<const float>(zeros));
    for (size_t at = 0; at < frames; at += 64) {
      const size_t n = std::min<size_t>(64, frames - at);
      voice_render(voice, std::span(left).subspan(at, n), std::span(right).subspan(at, n), {}, {}, scene);
    }
    if (right_out != nullptr) *right_out = right;
    return left;
  }

  // The frequency of the strongest bin of a 32768-point spectrum of the
  // left channel (1.46 Hz per bin at 48 kHz), refined by parabolic
  // interpolation.
  static float peak_frequency(const std::vector<float>& samples) {
    constexpr uint32_t kSize = 32768;
    std::vector<float> windowed(kSize, 0.0f);
    const size_t n = std::min<size_t>(kSize, samples.size());
    for (size_t i = 0; i < n; ++i) {
      const float w = 0.5f - 0.5f * std::cos(2.0f * 3.14159265f * static_cast<float>(i) / static_cast<float>(n));
      windowed[i] = samples[i] * w;
    }
    orvane::FftProcessor fft(kSize);
    std::vector<float> mags(kSize / 2);
    orvane::fft_forward(fft, windowed.data(), kSize, mags.data(), kSize / 2);
    size_t best = 1;
    for (size_t i = 2; i + 1 < mags.size(); ++i) {
      if (mags[i] > mags[best]) best = i;
    }
    const float a = mags[best - 1], b = mags[best], c = mags[best + 1];
    const float denom = a - 2.0f * b + c;
    const float shift = denom != 0.0f ? 0.5f * (a - c) / denom : 0.0f;
    return (static_cast<float>(best) + shift) * kRate / static_cast<float>(kSize);
  }

  static float rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double{x[i]} * x[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(to - from)));
  }

  std::array<double, kSynthParamCount> values{};
};

TEST_F(VoiceFixture, DefaultPatchKey69PeaksAt440Hz) {
  auto voice = make_voice();
  synth_voice_start(*voice, 69, 1.0f);
  const auto out = render(*voice, 32768);
  EXPECT_NEAR(peak_frequency(out), 440.0f, 1.0f);
  for (float x : out) ASSERT_TRUE(std::isfinite(x));
  EXPECT_GT(rms(out, 4096, 32768), 0.01f);
}

TEST_F(VoiceFixture, AttackAndReleaseTimesShapeTheOutputAndTheVoiceEnds) {
  // The oscillator envelopes set each oscillator's level, the Amp EG the
  // noise's: give all four the same times, as a state from before the
  // oscillator envelopes existed loads.
  for (int id : {46, 720, 724, 728}) {
    values[id] = 0.1;      // Attack, seconds
    values[id + 3] = 0.2;  // Release
  }
  values[656] = 2;  // linear attack: level = progress
  auto voice = make_voice();
  synth_voice_start(*voice, 60, 1.0f);
  const auto attack = render(*voice, 9600);  // 200 ms
  // Linear attack over 4800 samples: the window around 25 ms holds about a
  // quarter of the sustained level, the one around 150 ms all of it.
  const float early = rms(attack, 960, 1440);
  const float held = rms(attack, 7200, 9600);
  ASSERT_GT(held, 0.01f);
  EXPECT_NEAR(early / held, 0.25f, 0.08f);

  synth_voice_release(*voice);
  EXPECT_FALSE(voice->gate);
  // Still sounding halfway through the 200 ms release…
  const auto first = render(*voice, 4800);
  EXPECT_TRUE(voice->in_use);
  EXPECT_GT(rms(first, 4000, 4800), 0.0f);
  // …and idle once it has ended (with slack for the curve's last samples).
  render(*voice, 9600);
  EXPECT_FALSE(voice->in_use);
}

TEST_F(VoiceFixture, StolenVoiceFallsSilentWithin5Ms) {
  auto voice = make_voice();
  synth_voice_start(*voice, 60, 1.0f);
  render(*voice, 4800);
  voice->stolen = true;
  const auto out = render(*voice, 480);
  EXPECT_FALSE(voice->in_use);
  for (size_t i = 240; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << "sample " << i;
}

TEST_F(VoiceFixture, RouteOfOneOctaveToOsc1PitchDoublesTheFundamental) {
  values[83] = 33;  // Mod1 Source: constant 1
  values[84] = 0;   // Mod1 Target: Osc1 pitch (octaves)
  values[85] = 1;   // Mod1 Depth
  auto voice = make_voice();
  synth_voice_start(*voice, 69, 1.0f);
  EXPECT_NEAR(peak_frequency(render(*voice, 32768)), 880.0f, 2.0f);
}

// A render without any active route may take its modulation as fixed for
// the whole call; a route that arrives between two calls must still act.
TEST_F(VoiceFixture, RouteActivatedBetweenRendersTakesEffect) {
  auto voice = make_voice();
  synth_voice_start(*voice, 69, 1.0f);
  render(*voice, 4096);
  values[83] = 33;  // Mod1: constant 1 → Osc1 pitch, one octave
  values[84] = 0;
  values[85] = 1;
  voice_apply_params(*voice, map_all_settings(values));
  EXPECT_NEAR(peak_frequency(render(*voice, 32768)), 880.0f, 2.0f);
}

TEST_F(VoiceFixture, ScalaScaleTunesKey60AndItsOctave) {
  auto parsed = dsp::parse_scala_scale(
      "! example\n12-tone\n!\n "
      "12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  auto scale = std::make_shared<const dsp::TuningScale>(*parsed);
  for (const auto& [key, hz] : {std::pair{uint8_t{60}, 440.0f * std::exp2(-9.0f / 12.0f)},
                                std::pair{uint8_t{72}, 880.0f * std::exp2(-9.0f / 12.0f)}}) {
    auto voice = make_voice(scale);
    synth_voice_start(*voice, key, 1.0f);
    EXPECT_NEAR(peak_frequency(render(*voice, 32768)), hz, 1.0f) << "key " << int{key};
  }
}

}  // namespace
}  // namespace orvane::synth
