#include "common/dsp/osc/osc_sine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "common/dsp/random.h"
#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

constexpr float kRate = 48000.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One voice at a chosen phase and increment, everything else at construction
// defaults (cut filters off, no modulation, no feedback).
SineOscillator single_voice(float phase, float increment) {
  SineOscillator osc = sine_oscillator_new(kRate);
  osc.voices[0].phase = phase;
  osc.voices[0].increment = increment;
  return osc;
}

const BiquadFilter& biquad(const Filter& f) { return std::get<BiquadFilter>(f.state); }

bool same_signal_state(const Filter& a, const Filter& b) {
  const BiquadFilter& x = biquad(a);
  const BiquadFilter& y = biquad(b);
  return x.x1 == y.x1 && x.x2 == y.x2 && x.y1 == y.y1 && x.y2 == y.y2;
}

// ---------------------------------------------------------------- set-up

TEST(SineOscillatorSetup, NewOscillatorHoldsOneVoiceThatStandsStill) {
  SineOscillator osc = sine_oscillator_new(kRate);
  ASSERT_EQ(osc.voices.size(), 1u);
  ASSERT_EQ(osc.feedback_memory.size(), 1u);
  EXPECT_EQ(osc.unison_voices, 1u);
  EXPECT_EQ(osc.voices[0].increment, 0.0f);
  EXPECT_EQ(osc.voices[0].gain_left, 0.5f);
  EXPECT_EQ(osc.voices[0].gain_right, 0.5f);
  EXPECT_EQ(filter_type(osc.lowcut_left), FilterType::Hp12);
  EXPECT_EQ(filter_type(osc.highcut_right), FilterType::Lp12);
  for (int i = 0; i < 16; ++i) {
    const auto [l, r] = sine_oscillator_process(osc, 0.0f);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(sine_oscillator_process_mono(osc, 0.0f), 0.0f);
  }
  EXPECT_EQ(osc.voices[0].phase, 0.0f);
}

TEST(SineOscillatorSetup, UnisonClampsCountAndDetune) {
  struct Case {
    uint64_t count;
    float detune;
    uint64_t voices;
    float stored_detune;
  };
  const Case cases[] = {
      {0, -1.0f, 1, 0.0f},  {1, 0.5f, 1, 0.5f},   {7, 0.25f, 7, 0.25f},
      {16, 1.0f, 16, 1.0f}, {17, 3.0f, 16, 1.0f}, {1000, kNaN, 16, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    SineOscillator osc = sine_oscillator_new(kRate);
    sine_oscillator_set_unison(osc, c.count, c.detune);
    EXPECT_EQ(osc.unison_voices, c.voices);
    EXPECT_EQ(osc.voices.size(), c.voices);
    EXPECT_EQ(osc.feedback_memory.size(), c.voices);
    EXPECT_EQ(osc.unison_detune, c.stored_detune);
  }
}

TEST(SineOscillatorSetup, ResizingKeepsSurvivingVoicesAndSeedsNewOnes) {
  seed_thread_random(11);
  SineOscillator osc = sine_oscillator_new(kRate);
  sine_oscillator_set_unison(osc, 2, 1.0f);
  osc.voices[0].phase = 0.125f;
  osc.voices[1].phase = 0.625f;
  osc.feedback_memory = {0.25f, -0.5f};

  sine_oscillator_set_unison(osc, 4, 1.0f);
  EXPECT_EQ(osc.voices[0].phase, 0.125f);
  EXPECT_EQ(osc.voices[1].phase, 0.625f);
  EXPECT_EQ(osc.feedback_memory[0], 0.25f);
  EXPECT_EQ(osc.feedback_memory[1], -0.5f);
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_EQ(osc.feedback_memory[i], 0.0f);
    EXPECT_GE(osc.voices[i].phase, 0.0f);
    EXPECT_LT(osc.voices[i].phase, 1.0f);
  }
  EXPECT_NE(osc.voices[2].phase, osc.voices[3].phase);
  // Laid out for four voices: the second voice sits a third of the way.
  const float base = 440.0f / kRate;
  EXPECT_EQ(osc.voices[1].increment, std::exp2((1.0f / 3.0f - 0.5f) * 2.0f / 12.0f) * base);

  sine_oscillator_set_unison(osc, 2, 1.0f);
  ASSERT_EQ(osc.voices.size(), 2u);
  EXPECT_EQ(osc.voices[0].phase, 0.125f);
  EXPECT_EQ(osc.voices[1].phase, 0.625f);
  EXPECT_EQ(osc.feedback_memory[1], -0.5f);
  EXPECT_EQ(osc.voices[1].increment, std::exp2(1.0f / 12.0f) * base);
}

TEST(SineOscillatorSetup, LayoutPlacesVoicesInPitchAndStereo) {
  const float base = 440.0f / kRate;
  {
    SCOPED_TRACE("one voice ignores detune and spread");
    SineOscillator osc = sine_oscillator_new(kRate);
    osc.unison_spread = 0.3f;
    sine_oscillator_set_unison(osc, 1, 1.0f);
    EXPECT_EQ(osc.voices[0].increment, base);
    EXPECT_EQ(osc.voices[0].gain_left, 0.5f);
    EXPECT_EQ(osc.voices[0].gain_right, 0.5f);
  }
  {
    SCOPED_TRACE("two voices, detune 1, spread 1: a semitone apart, hard left and right");
    SineOscillator osc = sine_oscillator_new(kRate);
    sine_oscillator_set_unison(osc, 2, 1.0f);
    EXPECT_EQ(osc.voices[0].increment, std::exp2(-1.0f / 12.0f) * base);
    EXPECT_EQ(osc.voices[1].increment, std::exp2(1.0f / 12.0f) * base);
    EXPECT_EQ(osc.voices[0].gain_left, 0.70710677f);
    EXPECT_EQ(osc.voices[0].gain_right, 0.0f);
    EXPECT_NEAR(osc.voices[1].gain_left, -3.1e-8f, 1e-8f);
    EXPECT_EQ(osc.voices[1].gain_right, 0.70710677f);
  }
  {
    SCOPED_TRACE("three voices: the middle one at the base pitch, just under 0.5 a side");
    SineOscillator osc = sine_oscillator_new(kRate);
    sine_oscillator_set_unison(osc, 3, 0.7f);
    const float centre = std::cos(0.7853982f) * 0.70710677f;
    EXPECT_EQ(osc.voices[1].increment, base);
    EXPECT_EQ(osc.voices[1].gain_left, centre);
    EXPECT_EQ(osc.voices[1].gain_right, std::sin(0.7853982f) * 0.70710677f);
    EXPECT_LT(centre, 0.5f);
  }
}

// The layout keeps per-voice ratios and gains between calls; every change of
// count, detune, spread or frequency must still give what a freshly built
// oscillator with the same settings gives.
TEST(SineOscillatorSetup, LayoutFollowsEverySettingChange) {
  SineOscillator osc = sine_oscillator_new(kRate);
  sine_oscillator_set_unison(osc, 5, 0.4f);
  const auto expect_fresh = [&](const char* step) {
    SCOPED_TRACE(step);
    SineOscillator fresh = sine_oscillator_new(kRate);
    fresh.frequency = osc.frequency;
    fresh.unison_spread = osc.unison_spread;
    sine_oscillator_set_unison(fresh, osc.unison_voices, osc.unison_detune);
    ASSERT_EQ(fresh.voices.size(), osc.voices.size());
    for (size_t i = 0; i < osc.voices.size(); ++i) {
      EXPECT_EQ(osc.voices[i].increment, fresh.voices[i].increment) << i;
      EXPECT_EQ(osc.voices[i].gain_left, fresh.voices[i].gain_left) << i;
      EXPECT_EQ(osc.voices[i].gain_right, fresh.voices[i].gain_right) << i;
    }
  };
  osc.frequency = 1234.5f;
  sine_oscillator_layout_voices(osc);
  expect_fresh("frequency");
  osc.unison_spread = 0.25f;
  sine_oscillator_layout_voices(osc);
  expect_fresh("spread");
  sine_oscillator_set_unison(osc, 5, 0.9f);
  expect_fresh("detune");
  sine_oscillator_set_unison(osc, 9, 0.9f);
  expect_fresh("count up");
  sine_oscillator_set_unison(osc, 1, 0.9f);
  expect_fresh("one voice");
  sine_oscillator_set_unison(osc, 9, 0.9f);
  expect_fresh("back to nine");
}

TEST(SineOscillatorSetup, CutSettersClampToTheirRange) {
  struct Case {
    float input;
    float lowcut;
    float highcut;
  };
  const Case cases[] = {
      {5.0f, 20.0f, 20.0f},  {30000.0f, 20000.0f, 20000.0f}, {1000.0f, 1000.0f, 1000.0f},
      {-1.0f, 20.0f, 20.0f}, {kNaN, 20.0f, 20000.0f},  // NaN switches either filter off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    SineOscillator osc = sine_oscillator_new(kRate);
    sine_oscillator_set_lowcut(osc, c.input);
    sine_oscillator_set_highcut(osc, c.input);
    EXPECT_EQ(osc.lowcut, c.lowcut);
    EXPECT_EQ(osc.highcut, c.highcut);
    EXPECT_EQ(filter_cutoff(osc.lowcut_right), c.lowcut);
    EXPECT_EQ(filter_cutoff(osc.highcut_left), c.highcut);
  }
}

TEST(SineOscillatorSetup, ResetRedrawsPhasesAndClearsMemoryOnly) {
  seed_thread_random(3);
  SineOscillator osc = sine_oscillator_new(kRate);
  osc.frequency = 300.0f;
  sine_oscillator_set_unison(osc, 3, 0.5f);
  sine_oscillator_set_lowcut(osc, 500.0f);
  for (int i = 0; i < 100; ++i) sine_oscillator_process(osc, 0.0f);
  const SineOscillator before = osc;

  sine_oscillator_reset(osc);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(osc.voices[i].phase, before.voices[i].phase);
    EXPECT_EQ(osc.voices[i].increment, before.voices[i].increment);
    EXPECT_EQ(osc.voices[i].gain_left, before.voices[i].gain_left);
    EXPECT_EQ(osc.feedback_memory[i], 0.0f);
  }
  EXPECT_TRUE(same_signal_state(osc.lowcut_left, before.lowcut_left));
  EXPECT_TRUE(same_signal_state(osc.lowcut_right, before.lowcut_right));
  EXPECT_NE(biquad(osc.lowcut_left).y1, 0.0f);

  const SineOscillator first = osc;
  sine_oscillator_reset(osc);
  EXPECT_NE(osc.voices[0].phase, first.voices[0].phase);

  sine_oscillator_restart_phase(osc);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(osc.voices[i].phase, 0.0f);
}

// ---------------------------------------------------------------- rendering

TEST(SineOscillatorRender, QuarterPhaseGivesHalfPerChannelInBothModes) {
  for (const bool pm : {false, true}) {
    SCOPED_TRACE(pm);
    SineOscillator osc = single_voice(0.25f, 0.01f);
    osc.phase_modulation = pm;
    SineOscillator mono = osc;
    const auto [l, r] = sine_oscillator_process(osc, 0.0f);
    EXPECT_EQ(l, 0.5f);
    EXPECT_EQ(r, 0.5f);
    EXPECT_EQ(sine_oscillator_process_mono(mono, 0.0f), 1.0f);
    EXPECT_EQ(osc.voices[0].phase, 0.01f + 0.25f);
    EXPECT_EQ(mono.voices[0].phase, osc.voices[0].phase);
    EXPECT_EQ(osc.feedback_memory[0], 1.0f);
  }
}

TEST(SineOscillatorRender, UnisonSumIsScaledByRootOfVoiceCount) {
  SineOscillator osc = sine_oscillator_new(kRate);
  sine_oscillator_set_unison(osc, 4, 0.0f);
  for (SineVoice& v : osc.voices) v = SineVoice{0.25f, 0.0f, 1.0f, 0.5f};
  SineOscillator mono = osc;
  const auto [l, r] = sine_oscillator_process(osc, 0.0f);
  EXPECT_EQ(l, 2.0f);  // 4 × 1 × 1 / 2
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(sine_oscillator_process_mono(mono, 0.0f), 2.0f);  // 4 / 2, no pan gains
}

// Frequency-modulation mode scales the increment by 1 + 10·depth·modulation;
// phases always land in [0, 1), also when the voice runs backwards.
TEST(SineOscillatorRender, FrequencyModeScalesIncrementAndWraps) {
  struct Case {
    const char* name;
    float phase, increment, modulation, mod_depth;
    float next_phase;
  };
  const Case cases[] = {
      {"three whole cycles wrap", 0.95f, 2.2f, 0.0f, 0.0f, 0.15f},
      {"doubled rate", 0.1f, 0.01f, 0.1f, 1.0f, 0.12f},
      {"runs backwards below zero", 0.005f, 0.01f, -0.2f, 1.0f, 0.995f},
      {"non-finite modulation counts as none", 0.1f, 0.01f, kNaN, 1.0f, 0.11f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SineOscillator osc = single_voice(c.phase, c.increment);
    osc.mod_depth = c.mod_depth;
    const float first = sine_oscillator_process_mono(osc, c.modulation);
    EXPECT_NEAR(first, std::sin(6.2831855f * c.phase), 1e-6f);
    EXPECT_NEAR(osc.voices[0].phase, c.next_phase, 2e-6f);
    EXPECT_GE(osc.voices[0].phase, 0.0f);
    EXPECT_LT(osc.voices[0].phase, 1.0f);
    EXPECT_TRUE(std::isfinite(osc.feedback_memory[0]));
    // The next sample continues from the wrapped phase.
    EXPECT_NEAR(sine_oscillator_process_mono(osc, c.modulation), std::sin(6.2831855f * c.next_phase), 2e-5f);
  }
}

TEST(SineOscillatorRender, PhaseModeOffsetsTheAngleNotTheRate) {
  SineOscillator osc = single_voice(0.1f, 0.01f);
  osc.phase_modulation = true;
  osc.mod_depth = 0.1f;
  const float out = sine_oscillator_process_mono(osc, 0.5f);  // half a cycle ahead
  EXPECT_NEAR(out, -std::sin(6.2831855f * 0.1f), 1e-6f);
  EXPECT_EQ(osc.voices[0].phase, 0.01f + 0.1f);
}

TEST(SineOscillatorRender, FeedbackMovesTheAngleByMode) {
  const float p = 0.1f;
  for (const bool pm : {false, true}) {
    SCOPED_TRACE(pm);
    SineOscillator osc = single_voice(p, 0.0f);
    osc.phase_modulation = pm;
    osc.feedback = 1.0f;
    osc.feedback_memory[0] = 1.0f;
    const float out = sine_oscillator_process_mono(osc, 0.0f);
    // Frequency mode adds one whole cycle; phase mode adds 2π cycles.
    const float cycles = pm ? (6.2831855f - 6.0f) + p : p;
    EXPECT_NEAR(out, std::sin(6.2831855f * cycles), 2e-6f);
  }
}

// The shaper's cosine comes from the stored phase: after the advance in
// frequency mode, before it in phase mode. Shaper 29 passes s only while that
// cosine is non-negative, and phases 0.2 → 0.3 straddle its sign change.
TEST(SineOscillatorRender, ShaperCosineUsesStoredPhaseAndMemoryKeepsTheSine) {
  for (const bool pm : {false, true}) {
    SCOPED_TRACE(pm);
    SineOscillator osc = single_voice(0.2f, 0.1f);
    osc.phase_modulation = pm;
    osc.shaper = 29;
    const float out = sine_oscillator_process_mono(osc, 0.0f);
    const float s = std::sin(6.2831855f * 0.2f);
    EXPECT_EQ(out, pm ? s : 0.0f);
    EXPECT_EQ(osc.feedback_memory[0], s);
  }
}

TEST(SineOscillatorRender, CutFiltersRunOnlyInsideTheirRange) {
  struct Case {
    const char* name;
    float lowcut, highcut;
    bool mono;
    bool low_left, low_right, high_left, high_right;  // which filters must have run
  };
  const Case cases[] = {
      {"both off, stereo", 20.0f, 20000.0f, false, false, false, false, false},
      {"low-cut 21, stereo", 21.0f, 20000.0f, false, true, true, false, false},
      {"low-cut 21, mono", 21.0f, 20000.0f, true, true, false, false, false},
      {"high-cut 19999, stereo", 20.0f, 19999.0f, false, false, false, true, true},
      {"both on, mono", 100.0f, 5000.0f, true, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SineOscillator osc = sine_oscillator_new(kRate);
    osc.frequency = 1000.0f;
    sine_oscillator_layout_voices(osc);
    osc.voices[0].phase = 0.1f;
    osc.lowcut = c.lowcut;
    osc.highcut = c.highcut;
    const SineOscillator before = osc;
    for (int i = 0; i < 8; ++i) {
      if (c.mono) {
        sine_oscillator_process_mono(osc, 0.0f);
      } else {
        sine_oscillator_process(osc, 0.0f);
      }
    }
    EXPECT_EQ(!same_signal_state(osc.lowcut_left, before.lowcut_left), c.low_left);
    EXPECT_EQ(!same_signal_state(osc.lowcut_right, before.lowcut_right), c.low_right);
    EXPECT_EQ(!same_signal_state(osc.highcut_left, before.highcut_left), c.high_left);
    EXPECT_EQ(!same_signal_state(osc.highcut_right, before.highcut_right), c.high_right);
  }
}

double rms_of_last_half(SineOscillator& osc, int samples) {
  double sum = 0.0;
  for (int i = 0; i < samples; ++i) {
    const auto [l, r] = sine_oscillator_process(osc, 0.0f);
    if (i >= samples / 2) sum += double(l) * l + double(r) * r;
  }
  return std::sqrt(sum / samples);
}

// The low-cut is a high-pass and the high-cut a low-pass.
TEST(SineOscillatorRender, CutFiltersAttenuateTheRightSide) {
  struct Case {
    float frequency, lowcut, highcut;
    bool passes;
  };
  const Case cases[] = {
      {50.0f, 2000.0f, 20000.0f, false},
      {5000.0f, 200.0f, 20000.0f, true},
      {5000.0f, 20.0f, 300.0f, false},
      {100.0f, 20.0f, 3000.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    SineOscillator osc = sine_oscillator_new(kRate);
    osc.frequency = c.frequency;
    sine_oscillator_layout_voices(osc);
    sine_oscillator_set_lowcut(osc, c.lowcut);
    sine_oscillator_set_highcut(osc, c.highcut);
    const double rms = rms_of_last_half(osc, 9600);
    const double open = 0.5 * std::sqrt(0.5);  // half a sine per channel, half the run
    if (c.passes) {
      EXPECT_GT(rms, 0.8 * open);
    } else {
      EXPECT_LT(rms, 0.1 * open);
    }
  }
}

// ---------------------------------------------------------------- shapers

TEST(SineShaper, DocumentedValuesInEveryQuadrant) {
  // Columns: Q1 (0.6, 0.8), Q2 (0.6, -0.8), Q3 (-0.6, -0.8), Q4 (-0.6, 0.8).
  struct Row {
    uint8_t shaper;
    float q1, q2, q3, q4;
  };
  const Row rows[] = {
      {0, 0.6f, 0.6f, -0.6f, -0.6f},       {1, 0.6f, 0.6f, 0.0f, 0.0f},           {2, 0.6f, 0.6f, 0.6f, 0.6f},
      {3, 0.36f, 0.36f, 0.36f, 0.36f},     {4, 0.216f, 0.216f, -0.216f, -0.216f}, {5, 0.2f, 0.2f, 0.2f, 0.2f},
      {6, 0.9f, 0.9f, -0.9f, -0.9f},       {7, 0.9f, 0.9f, -0.9f, -0.9f},         {8, 0.8f, 0.8f, -0.8f, -0.8f},
      {9, 0.36f, 0.36f, -0.36f, -0.36f},   {10, 0.36f, 0.36f, 0.0f, 0.0f},        {11, 0.96f, -0.96f, 0.0f, 0.0f},
      {12, 0.9216f, -0.9216f, 0.0f, 0.0f}, {13, 0.96f, 0.96f, 0.0f, 0.0f},        {14, 0.9216f, 0.9216f, 0.0f, 0.0f},
      {15, 0.2f, 0.2f, -1.0f, -1.0f},      {16, 0.0f, 0.6f, 0.0f, -0.6f},         {17, 0.6f, 0.0f, -0.6f, 0.0f},
      {18, -0.28f, -0.28f, -1.0f, -1.0f},  {19, 0.96f, 0.96f, -0.96f, -0.96f},    {20, 0.96f, 0.0f, 0.96f, 0.0f},
      {21, 0.28f, 0.28f, 0.0f, 0.0f},      {22, 0.4f, 0.0f, 0.0f, -0.4f},         {23, 0.4f, 0.0f, 0.0f, -0.2f},
      {24, 0.4f, 0.4f, -0.4f, -0.4f},      {25, 0.96f, -0.8f, -0.96f, -0.96f},    {26, 0.96f, 0.5376f, -0.6f, -0.6f},
      {27, 0.6f, 1.0f, -0.6f, -1.0f},      {28, 1.0f, 0.6f, -1.0f, -0.6f},        {29, 0.6f, 0.0f, 0.0f, -0.6f},
      {30, 0.0f, 0.6f, -0.6f, 0.0f},       {31, 0.4f, 0.4f, -0.6f, -0.6f},
  };
  ASSERT_EQ(std::size(rows), kSineShaperCount);
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.shaper));
    EXPECT_NEAR(sine_shape(r.shaper, 0.6f, 0.8f), r.q1, 1e-6f);
    EXPECT_NEAR(sine_shape(r.shaper, 0.6f, -0.8f), r.q2, 1e-6f);
    EXPECT_NEAR(sine_shape(r.shaper, -0.6f, -0.8f), r.q3, 1e-6f);
    EXPECT_NEAR(sine_shape(r.shaper, -0.6f, 0.8f), r.q4, 1e-6f);
  }
}

TEST(SineShaper, DocumentedEdgeValues) {
  struct Case {
    uint8_t shaper;
    float s, c, v;
  };
  const Case cases[] = {
      {8, -1.0f, 0.0f, -2.0f},
      {8, 1.0f, 0.0f, 0.0f},
      {6, 0.7f, 0.7f, 1.0f},
      {6, 2.0f / 3.0f, 0.7f, 1.0f},
      {6, -0.9f, 0.4f, -1.0f},
      {24, 0.0f, 1.0f, 1.0f},
      {24, -1e-7f, 1.0f, -1.0f},
      {24, -0.0f, 1.0f, 1.0f},
      {19, 0.5f, -0.0f, 0.0f},
      {19, 0.5f, -0.5f, 0.5f},
      {1, 0.0f, 1.0f, 0.0f},
      {10, -0.0f, -1.0f, 0.0f},
      {15, -0.0f, 1.0f, -1.0f},
      {30, 0.5f, -0.0f, 0.5f},
      {29, 0.5f, -0.0f, 0.5f},
      // The fold of 1.5·s at ±1: the peaks come back in to ±0.5.
      {7, 1.0f, 0.0f, 0.5f},
      {7, -1.0f, 0.0f, -0.5f},
      {7, 0.8f, 0.6f, 0.8f},
      {7, 0.5f, 0.9f, 0.75f},
      // Values above 31 act as 31.
      {200, 0.3f, 0.9f, 0.7f},
      {32, -0.3f, 0.9f, -0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.shaper) << " at s=" << c.s << " c=" << c.c);
    EXPECT_NEAR(sine_shape(c.shaper, c.s, c.c), c.v, 1e-6f);
  }
  // Shaper 19 takes the sign bit of c: with c = -0, t = -0 and the result is
  // -t = +0 (a comparison c >= 0 would have kept -0).
  EXPECT_FALSE(std::signbit(sine_shape(19, 0.5f, -0.0f)));
}

TEST(SineShaper, EveryShaperStaysFiniteAndWithinTwoOnTheCircle) {
  for (int shaper = 0; shaper < kSineShaperCount; ++shaper) {
    float lo = 0.0f, hi = 0.0f;
    for (int k = 0; k < 4096; ++k) {
      const float a = 6.2831855f * static_cast<float>(k) / 4096.0f;
      const float v = sine_shape(static_cast<uint8_t>(shaper), std::sin(a), std::cos(a));
      ASSERT_TRUE(std::isfinite(v)) << shaper;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    EXPECT_GE(lo, -2.0f) << shaper;
    EXPECT_LE(hi, 2.0f) << shaper;
    EXPECT_GT(hi - lo, 0.2f) << shaper;  // no shaper silences the voice
  }
}

// ---------------------------------------------------------------- whole runs

// The lowest spectral peak above 20 Hz with at least a tenth of the largest
// magnitude, in Hz (1 Hz bins for one second).
int fundamental_hz(const std::vector<float>& signal) {
  FftProcessor fft = fft_new(static_cast<uint32_t>(signal.size()));
  std::vector<float> mag(signal.size() / 2);
  fft_forward(fft, signal.data(), static_cast<uint32_t>(signal.size()), mag.data(), static_cast<uint32_t>(mag.size()));
  const float top = *std::max_element(mag.begin() + 20, mag.end());
  for (size_t k = 21; k + 1 < mag.size(); ++k) {
    if (mag[k] >= 0.1f * top && mag[k] >= mag[k - 1] && mag[k] >= mag[k + 1]) return int(k);
  }
  return -1;
}

TEST(SineOscillatorRun, OneSecondAt440HzIsBoundedAndAllocationFree) {
  for (const uint64_t voices : {uint64_t{1}, uint64_t{16}}) {
    SCOPED_TRACE(voices);
    seed_thread_random(5);
    SineOscillator osc = sine_oscillator_new(kRate);
    osc.frequency = 440.0f;
    sine_oscillator_set_unison(osc, voices, 0.05f);
    osc.unison_spread = 0.8f;
    sine_oscillator_layout_voices(osc);
    osc.feedback = 0.2f;
    osc.shaper = 4;

    const int n = static_cast<int>(kRate);
    std::vector<float> left(n), mono(n);
    SineOscillator mono_osc = osc;
    // Bound: one voice can reach at most its larger gain.
    const float bound = std::sqrt(static_cast<float>(voices)) * 0.70710677f + 1e-5f;
    float peak = 0.0f;
    testhost::AllocWatch::begin_counting();
    // Voices dropped and regrown after set-up reuse the storage.
    sine_oscillator_set_unison(osc, 1, 0.05f);
    sine_oscillator_set_unison(osc, voices, 0.05f);
    sine_oscillator_reset(osc);
    for (int i = 0; i < n; ++i) {
      const auto [l, r] = sine_oscillator_process(osc, 0.0f);
      left[i] = l;
      peak = std::max({peak, std::fabs(l), std::fabs(r)});
      mono[i] = sine_oscillator_process_mono(mono_osc, 0.0f);
      if (i % 64 == 0) {
        osc.frequency = 440.0f;
        sine_oscillator_layout_voices(osc);
      }
    }
    EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
    EXPECT_LE(peak, bound);
    EXPECT_NEAR(fundamental_hz(left), 440, voices == 1 ? 0 : 2);
    EXPECT_NEAR(fundamental_hz(mono), 440, voices == 1 ? 0 : 2);
  }
}

// The cyclic phase change from a to b, in (-0.5, 0.5].
double cyclic_step(float a, float b) {
  double d = double(b) - double(a);
  if (d > 0.5) d -= 1.0;
  if (d <= -0.5) d += 1.0;
  return d;
}

// Ten minutes of frequency-modulation mode driven past a negative index: the
// voice runs backwards the whole time. Its phase must stay in [0, 1) and keep
// its rate to the end instead of creeping or stalling as a float phase that
// grows without bound would.
TEST(SineOscillatorRun, TenMinutesBackwardsStaysFiniteAndOnPitch) {
  SineOscillator osc = sine_oscillator_new(kRate);
  osc.frequency = 440.0f;
  sine_oscillator_layout_voices(osc);
  osc.mod_depth = 1.0f;
  osc.feedback = 0.1f;
  const float modulation = -0.25f;  // N = 1 + 10·(-0.25) = -1.5: -660 Hz
  const int64_t total = int64_t(600) * 48000;
  const int64_t last_second = total - 48000;
  double cycles = 0.0;
  float lo = 0.0f, hi = 0.0f;
  bool in_range = true, finite = true;
  for (int64_t i = 0; i < total; ++i) {
    const float before = osc.voices[0].phase;
    const float out = sine_oscillator_process_mono(osc, modulation);
    const float after = osc.voices[0].phase;
    in_range = in_range && after >= 0.0f && after < 1.0f;
    finite = finite && std::isfinite(out);
    if (i >= last_second) {
      cycles += cyclic_step(before, after);
      lo = std::min(lo, out);
      hi = std::max(hi, out);
    }
  }
  EXPECT_TRUE(in_range);
  EXPECT_TRUE(finite);
  EXPECT_NEAR(cycles, -660.0, 0.05);
  EXPECT_GT(hi - lo, 1.5f);
}

}  // namespace
}  // namespace orvane::dsp
