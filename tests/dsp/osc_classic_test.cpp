// The Classic unison oscillator: its waveforms and their band limiting
// against the naive shapes, the unison layout, hard sync and the sub measured
// in the spectrum, and phase modulation wrapping in both directions.
#include "common/dsp/osc/osc_classic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "common/dsp/random.h"

namespace orvane::dsp {
namespace {

constexpr float kRate = 48000.0f;
constexpr uint32_t kLen = 48000;  // one second: 1 Hz per bin

ClassicOscillator make(float hz, uint8_t shape, uint64_t voices = 1) {
  ClassicOscillator osc = classic_oscillator_new(kRate);
  classic_set_shape(osc, shape);
  classic_set_unison(osc, voices, 0.0f);
  classic_set_frequency(osc, hz);
  classic_retrigger(osc);
  return osc;
}

std::vector<float> render_mono(ClassicOscillator& osc, uint32_t n = kLen) {
  std::vector<float> out(n);
  for (auto& s : out) s = classic_process_mono(osc, 0.0f);
  return out;
}

std::vector<float> spectrum(const std::vector<float>& x) {
  FftProcessor fft(static_cast<uint32_t>(x.size()));
  std::vector<float> mag(x.size() / 2);
  fft_forward(fft, x.data(), static_cast<uint32_t>(x.size()), mag.data(), static_cast<uint32_t>(mag.size()));
  return mag;
}

// The lowest spectral peak that reaches a fifth of the strongest one (Hz).
int fundamental(const std::vector<float>& mag) {
  float top = 0.0f;
  for (size_t k = 10; k < mag.size(); ++k) top = std::max(top, mag[k]);
  for (size_t k = 10; k + 1 < mag.size(); ++k) {
    if (mag[k] >= 0.2f * top && mag[k] >= mag[k - 1] && mag[k] >= mag[k + 1]) return static_cast<int>(k);
  }
  return -1;
}

// Energy outside ±3 bins of the harmonics of f0 (1 Hz bins), over all energy.
double alias_fraction(const std::vector<float>& mag, int f0) {
  double all = 0.0;
  double alias = 0.0;
  for (size_t k = 1; k < mag.size(); ++k) {
    const double e = static_cast<double>(mag[k]) * mag[k];
    all += e;
    const int rem = static_cast<int>(k) % f0;
    if (std::min(rem, f0 - rem) > 3) alias += e;
  }
  return alias / all;
}

TEST(ClassicWaveform, TriangleCornersAndSineAboveQuarterRate) {
  struct Case {
    float t, dt, expected;
  };
  const Case cases[] = {{0.0f, 0.01f, 0.0f},  {0.25f, 0.01f, -1.0f}, {0.5f, 0.01f, 0.0f},
                        {0.75f, 0.01f, 1.0f}, {0.25f, 0.3f, 1.0f},   {0.75f, 0.3f, -1.0f}};
  for (const Case& c : cases) {
    EXPECT_NEAR(classic_waveform(3, c.t, c.dt, 0.5f), c.expected, 1e-6f) << "t=" << c.t << " dt=" << c.dt;
  }
}

// PolyBLEP: away from an edge the shape is the naive one; across the edge
// the two corrected samples straddle the step symmetrically, and the
// corrected shapes alias far less than the naive ones at a 10 kHz note.
TEST(ClassicWaveform, BandLimitedShapesAliasFarLessThanNaive) {
  struct Case {
    uint8_t shape;
    float (*naive)(float t);
  };
  const Case cases[] = {
      {0, [](float t) { return 2.0f * t - 1.0f; }},
      {1, [](float t) { return t < 0.5f ? 1.0f : -1.0f; }},
      {2, [](float t) { return t < 0.3f ? 1.0f : -1.0f; }},
  };
  constexpr int kF0 = 10000;
  const float dt = static_cast<float>(kF0) / kRate;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.shape));
    EXPECT_EQ(classic_waveform(c.shape, 0.4f, 0.01f, 0.3f), c.naive(0.4f));
    std::vector<float> blep(kLen);
    std::vector<float> naive(kLen);
    float phase = 0.0f;
    for (uint32_t i = 0; i < kLen; ++i) {
      blep[i] = classic_waveform(c.shape, phase, dt, 0.3f);
      naive[i] = c.naive(phase);
      phase = phase + dt;
      if (phase >= 1.0f) phase -= 1.0f;
    }
    const double a_blep = alias_fraction(spectrum(blep), kF0);
    const double a_naive = alias_fraction(spectrum(naive), kF0);
    EXPECT_LT(a_blep, 0.25 * a_naive) << "blep " << a_blep << " naive " << a_naive;
  }
}

TEST(ClassicWaveform, SawEdgeIsSymmetric) {
  const float dt = 0.01f;
  // Half a step before and after the wrap: the correction meets at 0.
  const float before = classic_waveform(0, 1.0f - 0.5f * dt, dt, 0.5f);
  const float after = classic_waveform(0, 0.5f * dt, dt, 0.5f);
  EXPECT_NEAR(before, -after, 1e-5f);
  EXPECT_LT(before - after, 1.5f);  // the naive jump is 2 − dt
}

TEST(ClassicUnison, CountsAndLayout) {
  struct Case {
    uint64_t count;
    uint64_t voices;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{16, 16}, Case{40, 16}}) {
    ClassicOscillator osc = classic_oscillator_new(kRate);
    classic_set_unison(osc, c.count, 0.5f);
    EXPECT_EQ(osc.voice_count, c.voices) << c.count;
  }
  ClassicOscillator osc = classic_oscillator_new(kRate);
  classic_set_unison(osc, 3, 1.0f);
  classic_set_spread(osc, 1.0f);
  classic_set_frequency(osc, 440.0f);
  const float b = 440.0f / kRate;
  EXPECT_NEAR(osc.voices[0].increment, b * std::pow(2.0f, -1.0f / 12.0f), 1e-9f);
  EXPECT_FLOAT_EQ(osc.voices[1].increment, b);
  EXPECT_NEAR(osc.voices[2].increment, b * std::pow(2.0f, 1.0f / 12.0f), 1e-9f);
  EXPECT_NEAR(osc.voices[0].gain_left, 0.70710677f, 1e-7f);
  EXPECT_NEAR(osc.voices[0].gain_right, 0.0f, 1e-7f);
  EXPECT_NEAR(osc.voices[1].gain_left, 0.5f, 1e-7f);
  EXPECT_NEAR(osc.voices[2].gain_left, 0.0f, 1e-7f);
  EXPECT_NEAR(osc.voices[2].gain_right, 0.70710677f, 1e-7f);
  // A later frequency change keeps the detune layout.
  classic_set_frequency(osc, 220.0f);
  EXPECT_NEAR(osc.voices[2].increment / osc.voices[1].increment, std::pow(2.0f, 1.0f / 12.0f), 1e-6f);
  // Growing keeps the voices that were there and gives new ones random phases.
  seed_thread_random(7);
  classic_reset(osc);
  const float kept = osc.voices[1].phase;
  classic_set_unison(osc, 8, 1.0f);
  EXPECT_EQ(osc.voices[1].phase, kept);
  EXPECT_NE(osc.voices[5].phase, osc.voices[6].phase);
  classic_set_unison(osc, 1, 1.0f);
  EXPECT_EQ(osc.voices[0].gain_left, 0.5f);
  EXPECT_EQ(osc.voices[0].increment, 220.0f / kRate);
}

// One voice: stereo is half the mono sample on both sides; the mono sample
// is the bare waveform.
TEST(ClassicRender, SingleVoiceMonoAndStereo) {
  ClassicOscillator a = make(440.0f, 0);
  ClassicOscillator b = make(440.0f, 0);
  const float dt = 440.0f / kRate;
  float phase = 0.0f;
  for (int i = 0; i < 500; ++i) {
    const float m = classic_process_mono(a, 0.0f);
    const auto [l, r] = classic_process_stereo(b, 0.0f);
    ASSERT_FLOAT_EQ(m, classic_waveform(0, phase, dt, 0.5f)) << i;
    ASSERT_EQ(l, 0.5f * m);
    ASSERT_EQ(r, 0.5f * m);
    phase = phase + dt;
    if (phase >= 1.0f) phase -= 1.0f;
  }
}

// Phase modulation reads 0.05·pm cycles ahead (or behind) without moving the
// phase; offsets of whole cycles read the same sample.
TEST(ClassicRender, PhaseModulationWrapsBothWays) {
  struct Case {
    float pm, offset;
  };
  const Case cases[] = {{4.0f, 0.2f}, {-4.0f, -0.2f}, {20.0f, 0.0f}, {-30.0f, 0.5f}, {-50.0f, 0.5f}};
  for (const Case& c : cases) {
    ClassicOscillator osc = make(300.0f, 0);
    osc.voices[0].phase = 0.35f;
    const float dt = osc.voices[0].increment;
    float p = 0.35f + c.offset;
    p = p - std::floor(p);
    EXPECT_NEAR(classic_process_mono(osc, c.pm), classic_waveform(0, p, dt, 0.5f), 2e-5f) << c.pm;
    EXPECT_FLOAT_EQ(osc.voices[0].phase, 0.35f + dt);
  }
}

// Hard sync: the voice restarts whenever its master wraps, so the output
// repeats at the master's rate; the spectrum's fundamental moves up to it.
TEST(ClassicRender, HardSyncMovesFundamentalToMaster) {
  struct Case {
    float semitones;
    int expected_hz;
  };
  for (const Case c : {Case{12.0f, 600}, Case{7.0f, 449}, Case{0.0f, 300}}) {
    ClassicOscillator osc = make(300.0f, 0);
    classic_set_sync_semitones(osc, c.semitones);
    const int f = fundamental(spectrum(render_mono(osc)));
    EXPECT_NEAR(f, c.expected_hz, 1) << c.semitones;
  }
  // 12 semitones: a restart every half cycle puts the phase at one increment
  // and leaves half the jump as the next sample's correction.
  ClassicOscillator osc = make(480.0f, 0);
  classic_set_sync_semitones(osc, 12.0f);
  const float dt = osc.voices[0].increment;
  int restarts = 0;
  for (int i = 0; i < 200; ++i) {
    const float before = osc.voices[0].phase;
    const float s = classic_process_mono(osc, 0.0f);
    if (osc.voices[0].phase == dt && before != 0.0f && before + dt < 1.0f) {
      ++restarts;
      const float after = classic_waveform(0, dt, dt, 0.5f);
      EXPECT_NEAR(osc.voices[0].correction, 0.5f * (s - after), 1e-6f);
    }
  }
  EXPECT_GE(restarts, 3);  // 200 samples at 480 Hz: two periods, four restarts
}

// The sub: a square 2^octave × frequency at ±sub_level, visible in the
// spectrum next to a pure sine voice.
TEST(ClassicRender, SubSquareAtOctaveAndLevel) {
  struct Case {
    int octave;
    int hz;
  };
  for (const Case c : {Case{-1, 200}, Case{-2, 100}, Case{1, 800}}) {
    ClassicOscillator osc = make(400.0f, 4);
    classic_set_sub_level(osc, 0.5f);
    classic_set_sub_octave(osc, c.octave);
    const auto mag = spectrum(render_mono(osc));
    // A square of amplitude A has a fundamental of 4A/π; the FFT scales by N/2.
    const float expected = 4.0f * 0.5f / std::numbers::pi_v<float> * kLen / 2.0f;
    EXPECT_NEAR(mag[c.hz], expected, 0.03f * expected) << c.octave;
    EXPECT_NEAR(mag[400], kLen / 2.0f, 0.03f * kLen / 2.0f);
  }
  // Level 0 turns it off.
  ClassicOscillator off = make(400.0f, 4);
  const auto mag = spectrum(render_mono(off));
  EXPECT_LT(mag[200], 1.0f);
}

// Morph blends toward the next shape; Sine's next shape is Saw.
TEST(ClassicRender, MorphBlendsTowardNextShape) {
  for (uint8_t shape = 0; shape < kClassicShapeCount; ++shape) {
    ClassicOscillator osc = make(440.0f, shape);
    classic_set_morph(osc, 0.25f);
    const float dt = osc.voices[0].increment;
    float phase = 0.0f;
    for (int i = 0; i < 200; ++i) {
      const float expected =
          classic_waveform(shape, phase, dt, 0.5f) * 0.75f + classic_waveform((shape + 1) % 5, phase, dt, 0.5f) * 0.25f;
      ASSERT_NEAR(classic_process_mono(osc, 0.0f), std::clamp(expected, -1.0f, 1.0f), 1e-6f) << int(shape);
      phase = phase + dt;
      if (phase >= 1.0f) phase -= 1.0f;
    }
  }
}

TEST(ClassicRender, RestartsAndNonFiniteSettingsKeepPhasesInRange) {
  seed_thread_random(3);
  ClassicOscillator osc = make(440.0f, 0, 4);
  classic_reset(osc);
  for (uint64_t v = 0; v < 4; ++v) {
    EXPECT_GE(osc.voices[v].phase, 0.0f);
    EXPECT_LT(osc.voices[v].phase, 1.0f);
  }
  classic_set_sync_semitones(osc, 5.0f);
  classic_set_frequency(osc, std::numeric_limits<float>::quiet_NaN());
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(std::isfinite(classic_process_mono(osc, 0.0f)));
  classic_set_frequency(osc, 440.0f);
  classic_process_mono(osc, std::numeric_limits<float>::infinity());
  for (uint64_t v = 0; v < 4; ++v) {
    EXPECT_GE(osc.voices[v].phase, 0.0f);
    EXPECT_LT(osc.voices[v].phase, 1.0f);
    EXPECT_GE(osc.sync_phases[v], 0.0f);
    EXPECT_LT(osc.sync_phases[v], 1.0f);
  }
  // After the bad frequency the oscillator runs again.
  const float p = osc.voices[0].phase;
  classic_process_mono(osc, 0.0f);
  EXPECT_NE(osc.voices[0].phase, p);
  classic_retrigger(osc);
  for (uint64_t v = 0; v < 4; ++v) EXPECT_EQ(osc.voices[v].phase, 0.0f);
}

}  // namespace
}  // namespace orvane::dsp
