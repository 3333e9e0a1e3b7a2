#include "common/dsp/osc/lfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "common/dsp/random.h"
#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

constexpr float kRate = 48000.0f;

// An LFO with unit amount whose envelope already sustains, so its output is
// the raw shape value.
Lfo sustained(LfoShape shape, float sample_rate = kRate) {
  Lfo lfo = lfo_new(sample_rate);
  lfo.shape = shape;
  lfo.amount = 1.0f;
  lfo.env_stage = LfoEnvStage::Sustain;
  lfo.gate = true;
  return lfo;
}

// The shape's value at phase p: rate 0 holds the running phase at 0 and the
// phase offset places the shape phase.
float shape_at(LfoShape shape, uint8_t deform_type, float deform, float p) {
  Lfo lfo = sustained(shape);
  lfo.rate = 0.0f;
  lfo.deform = deform;
  lfo.deform_type = deform_type;
  lfo.phase_offset = p;
  return lfo_process(lfo);
}

// Distance between two phases around the cycle.
float phase_distance(float a, float b) {
  const float d = std::fabs(a - b);
  return std::min(d, 1.0f - d);
}

// ---------------------------------------------------------------------------
// Rate and phase

// The period of the sine output, measured between upward zero crossings
// (placed between samples by linear interpolation) over several cycles, is
// sample rate / rate samples: a float phase sum would stretch a 2 Hz cycle at
// 48 kHz to about 24001.6 samples.
TEST(LfoRate, SinePeriodIsSampleRateOverRate) {
  struct Case {
    float sample_rate, rate;
    double period;
  };
  const Case cases[] = {{48000.0f, 2.0f, 24000.0},   {44100.0f, 0.5f, 88200.0}, {96000.0f, 5.0f, 19200.0},
                        {192000.0f, 12.0f, 16000.0}, {48000.0f, 30.0f, 1600.0}, {48000.0f, 0.7f, 48000.0 / 0.7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz at " << c.sample_rate);
    Lfo lfo = sustained(LfoShape::Sine, c.sample_rate);
    lfo.rate = c.rate;
    std::vector<double> crossings;
    float previous = lfo_process(lfo);
    const auto samples = static_cast<int>(c.period * 6.0) + 2;
    for (int i = 1; i < samples; ++i) {
      const float v = lfo_process(lfo);
      if (previous < 0.0f && v >= 0.0f) crossings.push_back(i - 1 + previous / (previous - v));
      previous = v;
    }
    ASSERT_EQ(crossings.size(), 6u);
    for (size_t i = 1; i < crossings.size(); ++i) EXPECT_NEAR(crossings[i] - crossings[i - 1], c.period, 0.01);
  }
}

// The phase keeps moving at the slowest rate owners allow: a float sum would
// stop at 0.5 once the increment is below half a unit in the last place.
TEST(LfoRate, SlowestRateStillAdvances) {
  Lfo lfo = sustained(LfoShape::Sine);
  lfo.rate = 0.001f;
  lfo.phase = 0.5f;
  for (int i = 0; i < 48000; ++i) lfo_process(lfo);
  EXPECT_NEAR(lfo.phase, 0.501f, 1e-6f);
}

// Parameters written between steps apply on the very next step: the rate,
// the sample rate and a phase written by the owner.
TEST(LfoRate, WritesBetweenStepsApplyAtOnce) {
  Lfo lfo = sustained(LfoShape::Saw);
  lfo.rate = 2.0f;
  for (int i = 0; i < 1000; ++i) lfo_process(lfo);
  const float before = lfo.phase;
  lfo.rate = 480.0f;
  lfo_process(lfo);
  EXPECT_NEAR(lfo.phase - before, 0.01f, 1e-6f);
  lfo.sample_rate = 96000.0f;
  const float at = lfo.phase;
  lfo_process(lfo);
  EXPECT_NEAR(lfo.phase - at, 0.005f, 1e-6f);
  lfo.phase = 0.25f;
  EXPECT_NEAR(lfo_process(lfo), 2.0f * (0.25f + 0.005f) - 1.0f, 1e-6f);
}

// The cached quotients never go stale: under a random walk of parameter
// writes, an LFO that keeps them gives the same output, bit for bit, as a
// copy whose caches are emptied before every step.
TEST(LfoRate, CachedValuesMatchFreshOnesUnderParameterWrites) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Lfo cached = sustained(LfoShape::Sine);
  cached.trigger = LfoTrigger::FreeRun;
  lfo_reset(cached);
  Lfo fresh = cached;
  const std::function<void(Lfo&, float)> writes[] = {
      [](Lfo& l, float u) { l.rate = 0.1f + 40.0f * u; },
      [](Lfo& l, float u) { l.sample_rate = u < 0.5f ? 44100.0f : 96000.0f; },
      [](Lfo& l, float u) { l.delay = 0.002f * u; },
      [](Lfo& l, float u) { l.fade = 0.01f * u; },
      [](Lfo& l, float u) { l.tempo = 60.0f + 120.0f * u; },
      [](Lfo& l, float u) { l.env_tempo_sync = u < 0.5f; },
      [](Lfo& l, float u) { l.env_attack = 0.005f * u; },
      [](Lfo& l, float u) { l.env_release = 0.01f * u; },
      [](Lfo& l, float u) { l.shape = static_cast<LfoShape>(static_cast<int>(u * 10.0f) % 10); },
      [](Lfo& l, float u) { l.deform = 2.0f * u - 1.0f; },
      [](Lfo& l, float u) {
        if (u < 0.2f)
          lfo_reset(l);
        else if (u < 0.4f)
          lfo_release(l);
      },
  };
  for (int step = 0; step < 40000; ++step) {
    if (step % 97 == 0) {
      const auto& write = writes[rng() % std::size(writes)];
      const float u = unit(rng);
      write(cached, u);
      write(fresh, u);
    }
    fresh.derived.inc = {};
    fresh.derived.dt = {};
    fresh.derived.delay_step = {};
    fresh.derived.fade_step = {};
    fresh.derived.beat_seconds = {};
    fresh.derived.stage_step = {};
    // The random shapes draw from the thread's generator: give both the same draws.
    const Pcg32 before = thread_random();
    const float a = lfo_process(cached);
    thread_random() = before;
    const float b = lfo_process(fresh);
    ASSERT_EQ(std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b)) << "step " << step;
  }
}

// ---------------------------------------------------------------------------
// Shapes

struct ShapeCase {
  LfoShape shape;
  uint8_t deform_type;
  float deform;
  float phase;
  float want;
};

const ShapeCase kShapeCases[] = {
    {LfoShape::Sine, 0, 0.0f, 0.0f, 0.0f},
    {LfoShape::Sine, 0, 0.0f, 1.0f / 12.0f, 0.5f},
    {LfoShape::Sine, 0, 0.0f, 0.25f, 1.0f},
    {LfoShape::Sine, 0, 0.0f, 0.5f, 0.0f},
    {LfoShape::Sine, 0, 0.0f, 0.75f, -1.0f},
    // Type 0: two quadratic bends by k/2.
    {LfoShape::Sine, 0, 1.0f, 0.0f, 0.875f},
    {LfoShape::Sine, 0, -1.0f, 0.0f, -0.875f},
    {LfoShape::Sine, 0, 1.0f, 1.0f / 12.0f, 0.9921875f},
    {LfoShape::Sine, 0, 1.0f, 0.75f, -1.0f},
    {LfoShape::Sine, 7, 1.0f, 0.0f, 0.875f},  // types above 2 act as type 0
    // Type 1: s + k/2 · sin(π s).
    {LfoShape::Sine, 1, 1.0f, 1.0f / 12.0f, 1.0f},
    {LfoShape::Sine, 1, -1.0f, 1.0f / 12.0f, 0.0f},
    {LfoShape::Sine, 1, 0.5f, 0.25f, 1.0f},
    // Type 2: s · (1 + k cos(4π p)).
    {LfoShape::Sine, 2, 1.0f, 0.25f, 0.0f},
    {LfoShape::Sine, 2, 0.5f, 0.25f, 0.5f},
    {LfoShape::Sine, 2, 1.0f, 0.125f, 0.70710677f},
    {LfoShape::Triangle, 0, 0.0f, 0.0f, 0.0f},
    {LfoShape::Triangle, 0, 0.0f, 0.125f, 0.5f},
    {LfoShape::Triangle, 0, 0.0f, 0.25f, 1.0f},
    {LfoShape::Triangle, 0, 0.0f, 0.5f, 0.0f},
    {LfoShape::Triangle, 0, 0.0f, 0.625f, -0.5f},
    {LfoShape::Triangle, 0, 0.0f, 0.75f, -1.0f},
    {LfoShape::Triangle, 0, 0.0f, 0.875f, -0.5f},
    // Type 0 bends toward the saw 2p − 1.
    {LfoShape::Triangle, 0, 1.0f, 0.25f, -0.5f},
    {LfoShape::Triangle, 0, 1.0f, 0.75f, 0.5f},
    {LfoShape::Triangle, 0, 0.5f, 0.25f, 0.25f},
    // Type 1: |t|^(1 + k) with the sign kept.
    {LfoShape::Triangle, 1, 1.0f, 0.125f, 0.25f},
    {LfoShape::Triangle, 1, 1.0f, 0.875f, -0.25f},
    {LfoShape::Triangle, 1, -1.0f, 0.125f, 1.0f},
    {LfoShape::Triangle, 1, -0.5f, 0.125f, 0.70710677f},
    // Type 2: |t|^(1 + 2k), the plain triangle once the exponent is not positive.
    {LfoShape::Triangle, 2, 0.5f, 0.125f, 0.25f},
    {LfoShape::Triangle, 2, 0.5f, 0.875f, -0.25f},
    {LfoShape::Triangle, 2, -0.25f, 0.125f, 0.70710677f},
    {LfoShape::Triangle, 2, -0.75f, 0.125f, 0.5f},
    {LfoShape::Triangle, 2, -1.0f, 0.875f, -0.5f},
    {LfoShape::Saw, 0, 0.0f, 0.0f, -1.0f},
    {LfoShape::Saw, 0, 0.0f, 0.25f, -0.5f},
    {LfoShape::Saw, 0, 0.0f, 0.5f, 0.0f},
    {LfoShape::Saw, 0, 0.0f, 0.75f, 0.5f},
    // Type 0: exponent 1 − k/2 for k > 0, 1 − 2k for k < 0.
    {LfoShape::Saw, 0, 1.0f, 0.75f, 0.70710677f},
    {LfoShape::Saw, 0, 1.0f, 0.25f, -0.70710677f},
    {LfoShape::Saw, 0, -0.5f, 0.75f, 0.25f},
    {LfoShape::Saw, 0, -0.5f, 0.25f, -0.25f},
    // Type 1: exponent 1 − k/2 on both sides.
    {LfoShape::Saw, 1, -1.0f, 0.75f, 0.35355339f},
    {LfoShape::Saw, 1, 1.0f, 0.75f, 0.70710677f},
    // Type 2: quantised to n = 2 + 14|k| levels per half, halves away from zero.
    {LfoShape::Saw, 2, 0.5f, 0.75f, 5.0f / 9.0f},
    {LfoShape::Saw, 2, 0.5f, 0.25f, -5.0f / 9.0f},
    {LfoShape::Saw, 2, 1.0f, 0.27f, -0.4375f},
    {LfoShape::Ramp, 0, 0.0f, 0.0f, 1.0f},
    {LfoShape::Ramp, 0, 0.0f, 0.25f, 0.5f},
    {LfoShape::Ramp, 0, 0.0f, 0.75f, -0.5f},
    {LfoShape::Ramp, 1, 1.0f, 0.25f, 0.5f},  // no deform
    {LfoShape::Square, 0, 0.0f, 0.49f, 1.0f},
    {LfoShape::Square, 0, 0.0f, 0.5f, -1.0f},
    // The pulse width stays inside [0.01, 0.99].
    {LfoShape::Square, 0, 1.0f, 0.985f, 1.0f},
    {LfoShape::Square, 0, 1.0f, 0.995f, -1.0f},
    {LfoShape::Square, 2, -1.0f, 0.005f, 1.0f},
    {LfoShape::Square, 2, -1.0f, 0.015f, -1.0f},
};

TEST(LfoShapes, ValuesAtKeyPhases) {
  for (const ShapeCase& c : kShapeCases) {
    EXPECT_NEAR(shape_at(c.shape, c.deform_type, c.deform, c.phase), c.want, 2e-6f)
        << "shape " << static_cast<int>(c.shape) << " type " << static_cast<int>(c.deform_type) << " deform "
        << c.deform << " phase " << c.phase;
  }
}

// The shape phase is the running phase plus the offset, wrapped into one
// cycle whatever its sign; a non-finite offset gives phase 0.
TEST(LfoShapes, PhaseOffsetWrapsBothWays) {
  const std::pair<float, float> cases[] = {
      {-0.25f, -0.5f}, {1.25f, 0.5f}, {-1.75f, 0.5f}, {std::numeric_limits<float>::infinity(), 1.0f}};
  for (auto [offset, want] : cases) EXPECT_NEAR(shape_at(LfoShape::Ramp, 0, 0.0f, offset), want, 1e-6f) << offset;
}

// Shape indexes past the last shape act as the last one (Mseg).
TEST(LfoShapes, ShapePastTheTableActsAsMseg) {
  Lfo lfo = sustained(static_cast<LfoShape>(200));
  lfo.mseg_nodes[0] = 0.625f;
  lfo.mseg_loop_end = 0;  // a single node
  EXPECT_EQ(lfo_process(lfo), 0.625f);
}

// Through the LFO: a swung two-step sequence at 1 Hz raises the LFO's step
// flag once inside the cycle, at 0.6 of it, and once more when the cycle
// wraps back to the first step; deform sets the glide.
TEST(LfoShapes, StepSequenceRaisesTheStepFlagOncePerStep) {
  Lfo lfo = sustained(LfoShape::StepSeq);
  lfo.step_sequence.first_step = 0;
  lfo.step_sequence.last_step = 1;
  lfo.step_sequence.steps[0] = 0.0f;
  lfo.step_sequence.steps[1] = 1.0f;
  lfo.step_sequence.swing = 0.5f;
  lfo.deform = 1.0f;  // smoothstep glide
  lfo_reset(lfo);
  lfo.env_stage = LfoEnvStage::Sustain;
  std::vector<int> flags;
  for (int n = 1; n <= 48000; ++n) {
    const float v = lfo_process(lfo);
    if (lfo.step_changed) flags.push_back(n);
    if (n == 38400) {
      EXPECT_NEAR(v, 0.5f, 1e-4f);  // half way through the second step: smoothstep 0.5
    }
  }
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_NEAR(flags[0], 28800, 1);
  EXPECT_NEAR(flags[1], 48000, 1);
}

// Sample-and-hold draws 2r − 1 once per cycle, on the first step after the
// wrap; at rate 0 it keeps its value for ever.
TEST(LfoShapes, SampleHoldDrawsOncePerCycle) {
  seed_thread_random(99);
  Pcg32 mirror = thread_random();
  Lfo lfo = sustained(LfoShape::SampleHold);
  lfo.rate = 100.0f;  // 480 samples per cycle
  lfo.phase = 0.999f;
  std::vector<float> draws;
  float held = lfo.held_value;
  for (int i = 0; i < 480 * 10; ++i) {
    const float v = lfo_process(lfo);
    if (v != held) draws.push_back(v);
    held = v;
  }
  ASSERT_EQ(draws.size(), 10u);
  for (float d : draws) EXPECT_EQ(d, 2.0f * unit_from_word(mirror.next_u32()) - 1.0f);

  lfo.rate = 0.0f;
  for (int i = 0; i < 48000; ++i) ASSERT_EQ(lfo_process(lfo), held);
}

// The smoothed random shape picks F new targets per cycle (F by deform type
// and amount) and glides toward each without leaving [−1, 1].
TEST(LfoShapes, NoiseTargetsPerCycleFollowTheDeform) {
  struct Case {
    uint8_t type;
    float deform;
    int per_cycle;
  };
  const Case cases[] = {{0, -1.0f, 1}, {0, 0.0f, 4}, {0, 1.0f, 7}, {1, 1.0f, 4},
                        {1, -1.0f, 4}, {2, 0.0f, 8}, {2, 0.5f, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " deform " << c.deform);
    Lfo lfo = sustained(LfoShape::Noise);
    lfo.rate = 10.0f;  // 4800 samples per cycle
    lfo.deform = c.deform;
    lfo.deform_type = c.type;
    int targets = 0;
    float target = lfo.noise_target;
    for (int i = 0; i < 4800 * 10; ++i) {
      const float v = lfo_process(lfo);
      ASSERT_TRUE(v >= -1.0f && v <= 1.0f) << v;
      if (lfo.noise_target != target) ++targets;
      target = lfo.noise_target;
    }
    EXPECT_NEAR(targets, c.per_cycle * 10, 1);
  }
}

// ---------------------------------------------------------------------------
// Output stage

// A new record's envelope is Done: every shape outputs 0 until the first
// reset, apart from the jitter of the Envelope shape's deform type 2.
TEST(LfoOutput, NewRecordIsSilentUntilReset) {
  for (size_t s = 0; s < kLfoShapeCount; ++s) {
    Lfo lfo = lfo_new(kRate);
    lfo.shape = static_cast<LfoShape>(s);
    lfo.amount = 1.0f;
    lfo.rate = 50.0f;
    lfo.mseg_nodes.fill(1.0f);
    lfo.step_sequence.steps.fill(1.0f);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(lfo_process(lfo), 0.0f) << "shape " << s << " step " << i;
  }
  Lfo jitter = lfo_new(kRate);
  jitter.shape = LfoShape::Envelope;
  jitter.amount = 1.0f;
  jitter.deform = 1.0f;
  jitter.deform_type = 2;
  for (int i = 0; i < 2000; ++i) {
    const float v = lfo_process(jitter);
    ASSERT_TRUE(v >= 0.0f && v <= 0.1f) << v;
  }
}

// After a reset with the default times the first step is still 0 (the delay
// stage only passes to the attack), then the level rises linearly over the
// 0.01 s attack, 480 steps at 48 kHz, and holds at 1.
TEST(LfoOutput, AttackRisesLinearlyAfterReset) {
  Lfo lfo = lfo_new(kRate);
  lfo.shape = LfoShape::Square;  // 1 for the first half cycle
  lfo.amount = 1.0f;
  lfo_reset(lfo);
  EXPECT_EQ(lfo_process(lfo), 0.0f);
  for (int i = 1; i <= 479; ++i) ASSERT_NEAR(lfo_process(lfo), static_cast<float>(i) / 480.0f, 2e-5f) << i;
  EXPECT_EQ(lfo_process(lfo), 1.0f);
  EXPECT_EQ(lfo.env_stage, LfoEnvStage::Hold);
  EXPECT_EQ(lfo_process(lfo), 1.0f);
  EXPECT_EQ(lfo.env_stage, LfoEnvStage::Sustain);
}

TEST(LfoOutput, AmountAndUnipolar) {
  struct Case {
    float amount;
    bool unipolar;
    float phase;
    float want;
  };
  const Case cases[] = {{0.5f, false, 0.25f, 0.5f},
                        {0.0f, true, 0.25f, 0.5f},
                        {1.0f, true, 0.25f, 1.0f},
                        {1.0f, true, 0.75f, 0.0f},
                        {0.5f, true, 0.75f, 0.25f}};
  for (const Case& c : cases) {
    Lfo lfo = sustained(LfoShape::Sine);
    lfo.rate = 0.0f;
    lfo.phase_offset = c.phase;
    lfo.amount = c.amount;
    lfo.unipolar = c.unipolar;
    EXPECT_NEAR(lfo_process(lfo), c.want, 1e-6f) << c.amount << " " << c.unipolar << " " << c.phase;
  }
}

// A delay silences the output for its length, then the fade-in rises
// linearly over its own (both counted by summing float steps, so either may
// end a sample late).
TEST(LfoOutput, DelayThenFadeIn) {
  Lfo lfo = sustained(LfoShape::Square);
  lfo.rate = 0.0f;
  lfo.delay = 0.01f;  // 480 steps
  lfo.fade = 0.005f;  // 240 steps
  int silent = 0;
  float v = 0.0f;
  while ((v = lfo_process(lfo)) == 0.0f && silent < 1000) ++silent;
  EXPECT_NEAR(silent, 480, 1);
  int fading = 1;
  for (; v < 1.0f && fading < 1000; ++fading) {
    ASSERT_NEAR(v, static_cast<float>(fading) / 240.0f, 1e-5f) << fading;
    v = lfo_process(lfo);
  }
  EXPECT_NEAR(fading, 240, 1);
  EXPECT_EQ(lfo.fade_progress, 1.0f);
  EXPECT_EQ(lfo_process(lfo), 1.0f);
}

// ---------------------------------------------------------------------------
// Tempo

// A FreeRun LFO synced to tempo takes its phase from the song position:
// frac(position · cycles per beat + start phase). The positions lie far into
// a song, where a 32-bit position (or a 32-bit cycles-per-beat ratio) loses
// the fraction of a cycle.
TEST(LfoTempo, RowsLockToTheSongPosition) {
  struct Case {
    uint8_t row;
    double position;  // beats
    float start_phase;
    float want;
  };
  const Case cases[] = {
      {2, 0.0, 0.25f, 0.25f},         {0, 16777216.375, 0.0f, 0.5f},  // 2^24 + 3/8 beats of sixteenths
      {1, 33554432.125, 0.0f, 0.25f},                                 // 2^25 + 1/8 beats of eighths
      {2, 1000000.3, 0.0f, 0.3f},     {3, 1.5, 0.0f, 0.75f},
      {4, 67108865.0, 0.0f, 0.25f},  // 2^26 + 1 beats of whole notes
      {5, 3.0, 0.5f, 0.875f},         {6, 4.5, 0.0f, 0.28125f},
      {7, 16777216.125, 0.0f, 0.75f},  // sixteenth triplets
      {8, 0.25, 0.0f, 0.75f},         {9, 0.5, 0.0f, 0.75f},
      {10, 1.0, 0.0f, 0.75f},         {11, 2.0, 0.0f, 0.75f},
      {12, 3145728.375, 0.1f, 0.1f},  // 3·2^20 + 3/8 beats: a whole number of dotted sixteenths
      {13, 0.375, 0.0f, 0.5f},        {14, 25165824.75, 0.0f, 0.5f},  // 3·2^23 + 3/4 beats of dotted quarters
      {15, 1.5, 0.0f, 0.5f},          {16, 25165825.5, 0.0f, 0.25f},  // 6·2^22 + 3/2 beats of dotted wholes
      {2, -0.25, 0.0f, 0.75f},                                        // before the song start
      {40, 25165825.5, 0.0f, 0.25f},                                  // rows past the table act as the last row
  };
  for (const Case& c : cases) {
    Lfo lfo = sustained(LfoShape::Sine);
    lfo.trigger = LfoTrigger::FreeRun;
    lfo.sync_mode = LfoSyncMode::Tempo;
    lfo.sync_division = c.row;
    lfo.start_phase = c.start_phase;
    lfo.song_position = c.position;
    lfo_process(lfo);
    EXPECT_LT(phase_distance(lfo.phase, c.want), 1e-6f) << "row " << int(c.row) << " at " << c.position;
    // The LFO never advances the position itself: the phase stays put.
    for (int i = 0; i < 100; ++i) lfo_process(lfo);
    EXPECT_LT(phase_distance(lfo.phase, c.want), 1e-6f) << "row " << int(c.row) << " after 100 steps";
  }
}

// Only FreeRun follows the position; the other triggers run free on the rate
// the owner sets from the tempo.
TEST(LfoTempo, RetriggeredLfosRunOnTheRate) {
  for (LfoTrigger trigger : {LfoTrigger::KeyTrigger, LfoTrigger::Random}) {
    Lfo lfo = sustained(LfoShape::Sine);
    lfo.trigger = trigger;
    lfo.sync_mode = LfoSyncMode::Tempo;
    lfo.song_position = 7.3;
    lfo.rate = lfo_tempo_rate(120.0f, 2);
    lfo.phase = 0.0f;
    for (int i = 0; i < 6000; ++i) lfo_process(lfo);
    EXPECT_NEAR(lfo.phase, 0.25f, 1e-6f);
  }
}

TEST(LfoTempo, RateFromTempo) {
  struct Case {
    float tempo;
    uint8_t row;
    float want;
  };
  const Case cases[] = {{120.0f, 2, 2.0f},        {120.0f, 0, 8.0f},
                        {90.0f, 12, 4.0f},        {60.0f, 16, 1.0f / 6.0f},
                        {60.0f, 99, 1.0f / 6.0f}, {0.0f, 2, 0.001f},
                        {-120.0f, 2, 0.001f},     {std::numeric_limits<float>::quiet_NaN(), 2, 0.001f}};
  for (const Case& c : cases)
    EXPECT_NEAR(lfo_tempo_rate(c.tempo, c.row), c.want, 1e-6f) << c.tempo << " " << int(c.row);
  EXPECT_EQ(lfo_cycles_per_beat(12), 2.6666667f);
  EXPECT_EQ(lfo_cycles_per_beat(16), 0.16666667f);
}

// ---------------------------------------------------------------------------
// Start modes

TEST(LfoStart, ResetSetsThePhaseByTrigger) {
  struct Case {
    LfoTrigger trigger;
    float start_phase;
    bool random;
    float want;  // when not random
  };
  const Case cases[] = {
      {LfoTrigger::FreeRun, 0.25f, false, 0.3f},  // keeps the running phase
      {LfoTrigger::KeyTrigger, 0.25f, false, 0.25f},
      {LfoTrigger::KeyTrigger, 1.0f, false, 0.0f},  // the end of the cycle is its start
      {LfoTrigger::Random, 0.25f, true, 0.0f},
      {static_cast<LfoTrigger>(9), 0.25f, true, 0.0f},  // past the table: Random
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.trigger));
    Lfo lfo = sustained(LfoShape::Sine);
    lfo.trigger = c.trigger;
    lfo.start_phase = c.start_phase;
    lfo.phase = 0.3f;
    seed_thread_random(2024);
    Pcg32 mirror = thread_random();
    lfo_reset(lfo);
    const float want = c.random ? unit_from_word(mirror.next_u32()) : c.want;
    EXPECT_EQ(lfo.phase, want);
    // The next step continues from there.
    lfo.rate = 48.0f;
    lfo_process(lfo);
    EXPECT_NEAR(lfo.phase, want + 0.001f, 1e-6f);
  }
}

// A reset mid-note restarts everything a note-on restarts: the envelope from
// its delay stage with the gate set, the delay and fade-in, the phase offset,
// the sequencer on its first step without a flag, and the MSEG at its start.
// Sample-and-hold and noise values carry over.
TEST(LfoStart, ResetRestartsEnvelopeSequencerAndMseg) {
  Lfo lfo = lfo_new(kRate);
  lfo.amount = 1.0f;
  lfo.env_delay = 0.001f;  // 48 steps
  lfo.env_attack = 0.0f;
  lfo.delay = 0.0005f;  // 24 steps
  lfo.step_sequence.first_step = 2;
  lfo.step_sequence.last_step = 3;
  lfo.step_sequence.steps[2] = 0.5f;
  lfo.step_sequence.steps[3] = -0.5f;
  lfo.mseg_nodes[0] = 0.25f;
  lfo.mseg_nodes[1] = 0.75f;
  lfo.mseg_loop_end = 1;
  lfo.held_value = 0.4f;
  lfo.noise_value = -0.2f;
  lfo.rate = 30.0f;
  lfo.shape = LfoShape::StepSeq;
  lfo_reset(lfo);
  for (int i = 0; i < 1200; ++i) lfo_process(lfo);
  lfo_release(lfo);
  lfo.phase_offset = 0.5f;
  for (int i = 0; i < 100; ++i) lfo_process(lfo);

  lfo_reset(lfo);
  EXPECT_TRUE(lfo.gate);
  EXPECT_EQ(lfo.phase_offset, 0.0f);
  EXPECT_EQ(lfo.held_value, 0.4f);
  EXPECT_EQ(lfo.step_sequence.current_step, 2u);
  for (int i = 0; i < 48; ++i) ASSERT_EQ(lfo_process(lfo), 0.0f) << i;  // envelope delay, output delay
  EXPECT_FALSE(lfo.step_changed);
  lfo_process(lfo);  // attack of length 0 passes to hold
  EXPECT_NEAR(lfo_process(lfo), 0.5f, 1e-6f);

  lfo.shape = LfoShape::Mseg;
  lfo_reset(lfo);
  for (int i = 0; i < 49; ++i) lfo_process(lfo);
  EXPECT_NEAR(lfo_process(lfo), 0.25f + 0.5f * 50.0f * 30.0f / kRate, 1e-5f);
}

// ---------------------------------------------------------------------------
// Envelope

// The release falls linearly from the level reached, whatever the stage.
TEST(LfoEnvelope, ReleaseFallsFromTheLevelReached) {
  Lfo lfo = lfo_new(kRate);
  lfo.shape = LfoShape::Square;
  lfo.rate = 0.0f;
  lfo.amount = 1.0f;
  lfo.env_release = 0.01f;  // 480 steps
  lfo_reset(lfo);
  for (int i = 0; i < 241; ++i) lfo_process(lfo);  // half way up the attack
  lfo_release(lfo);
  EXPECT_NEAR(lfo.env_release_level, 0.5f, 1e-4f);
  EXPECT_NEAR(lfo_process(lfo), 0.5f * (1.0f - 1.0f / 480.0f), 1e-4f);
  for (int i = 0; i < 238; ++i) lfo_process(lfo);
  EXPECT_NEAR(lfo_process(lfo), 0.25f, 1e-4f);
  lfo_release(lfo);  // a second release restarts the fall from here
  EXPECT_NEAR(lfo.env_release_level, 0.25f, 1e-4f);
  float previous = 0.25f;
  int steps = 0;
  while (lfo.env_stage == LfoEnvStage::Release && steps < 1000) {
    const float v = lfo_process(lfo);
    ++steps;
    if (lfo.env_stage == LfoEnvStage::Release) {
      ASSERT_NEAR(previous - v, 0.25f / 480.0f, 1e-6f) << steps;
      previous = v;
    }
  }
  EXPECT_NEAR(steps, 480, 1);
  EXPECT_EQ(lfo.env_stage, LfoEnvStage::Done);
  EXPECT_EQ(lfo_process(lfo), 0.0f);
  lfo_release(lfo);  // on a finished envelope: only the gate
  EXPECT_EQ(lfo.env_stage, LfoEnvStage::Done);
  EXPECT_FALSE(lfo.gate);
}

// Stage times are beats at the record's tempo when synced, seconds when the
// tempo is not positive.
TEST(LfoEnvelope, TempoSyncedTimes) {
  struct Case {
    bool sync;
    float tempo;
    int attack_steps;
  };
  const Case cases[] = {
      {false, 120.0f, 480}, {true, 120.0f, 240}, {true, 60.0f, 480}, {true, 0.0f, 480}, {true, 30.0f, 960}};
  for (const Case& c : cases) {
    Lfo lfo = lfo_new(kRate);
    lfo.env_tempo_sync = c.sync;
    lfo.tempo = c.tempo;
    lfo_reset(lfo);
    lfo_advance_envelope(lfo);  // the delay of length 0 passes to the attack
    int steps = 0;
    while (lfo.env_stage == LfoEnvStage::Attack && steps < 10000) {
      lfo_advance_envelope(lfo);
      ++steps;
    }
    EXPECT_NEAR(steps, c.attack_steps, 1) << c.sync << " " << c.tempo;
  }
}

// The Envelope shape bends the envelope level e by deform: type 0 e^(1 + 2k)
// (plain once the exponent is not positive), type 1 1 − exp(−e·exp(3k)),
// type 2 jitter of up to ±0.1·|k|, clamped to [0, 1]; |k| ≤ 0.001 is plain.
TEST(LfoEnvelope, EnvelopeShapeDeforms) {
  struct Case {
    uint8_t type;
    float deform;
    float want;
    float tolerance;
  };
  const Case cases[] = {
      {0, 0.5f, 0.25f, 1e-6f},       {0, -0.5f, 0.5f, 1e-6f},        {0, -1.0f, 0.5f, 1e-6f},
      {0, 0.0005f, 0.5f, 1e-6f},     {1, 1.0f, 0.99995653f, 1e-6f},  {1, -1.0f, 0.0245862f, 2e-6f},
      {2, 1.0f, 0.5f, 0.1f + 1e-6f}, {2, 0.5f, 0.5f, 0.05f + 1e-6f}, {2, 4.0f, 0.5f, 0.1f + 1e-6f},
  };
  for (const Case& c : cases) {
    for (int draw = 0; draw < 50; ++draw) {
      Lfo lfo = lfo_new(kRate);
      lfo.shape = LfoShape::Envelope;
      lfo.amount = 1.0f;
      lfo.deform = c.deform;
      lfo.deform_type = c.type;
      lfo.env_stage = LfoEnvStage::Attack;
      lfo.env_attack = 1e9f;  // the level stays at the progress
      lfo.env_progress = 0.5f;
      ASSERT_NEAR(lfo_process(lfo), c.want, c.tolerance) << int(c.type) << " " << c.deform;
    }
  }
}

// ---------------------------------------------------------------------------
// MSEG

Lfo mseg(std::vector<float> nodes, MsegLoopMode mode) {
  Lfo lfo = sustained(LfoShape::Mseg);
  for (size_t i = 0; i < nodes.size(); ++i) lfo.mseg_nodes[i] = nodes[i];
  lfo.mseg_loop_end = nodes.size() - 1;
  lfo.mseg_loop_mode = mode;
  lfo.rate = 100.0f;  // 480 steps per run
  return lfo;
}

// A one-shot run with linear curves ends exactly on the last node and stays
// there, raising the segment flag once per segment boundary on the way.
TEST(LfoMseg, OneShotEndsOnItsLastNode) {
  Lfo lfo = mseg({0.0f, 1.0f, -0.5f, 0.3f}, MsegLoopMode::OneShot);
  int changes = 0;
  float v = 0.0f;
  for (int i = 0; i < 2000; ++i) {
    v = lfo_process(lfo);
    if (lfo.segment_changed) ++changes;
  }
  EXPECT_EQ(v, 0.3f);
  EXPECT_EQ(lfo.mseg_phase, 1.0f);
  EXPECT_EQ(lfo.mseg_segment, 2u);
  EXPECT_EQ(changes, 2);
}

// Nodes past the last index act as the last node: a loop end of 1000 plays up
// to node 127.
TEST(LfoMseg, LoopEndPastTheNodesActsAsTheLastNode) {
  Lfo lfo = mseg({}, MsegLoopMode::OneShot);
  lfo.mseg_loop_start = 126;
  lfo.mseg_loop_end = 1000;
  lfo.mseg_nodes[127] = 0.75f;
  for (int i = 0; i < 1000; ++i) lfo_process(lfo);
  EXPECT_EQ(lfo_process(lfo), 0.75f);
  EXPECT_EQ(lfo.mseg_segment, 126u);
}

// With the loop end at or before the start, the MSEG holds the start node
// (limited to the last node) and reports segment 0.
TEST(LfoMseg, EmptyLoopHoldsTheStartNode) {
  struct Case {
    uint64_t start, end;
    float want;
  };
  const Case cases[] = {{5, 5, 5.0f}, {9, 3, 9.0f}, {200, 300, 127.0f}, {~0ull, 0, 127.0f}};
  for (const Case& c : cases) {
    Lfo lfo = sustained(LfoShape::Mseg);
    for (size_t i = 0; i < kMsegNodes; ++i) lfo.mseg_nodes[i] = static_cast<float>(i);
    lfo.mseg_loop_start = c.start;
    lfo.mseg_loop_end = c.end;
    lfo.mseg_segment = 4;
    EXPECT_EQ(lfo_process(lfo), c.want) << c.start << ".." << c.end;
    EXPECT_EQ(lfo.mseg_segment, 0u);
    EXPECT_TRUE(lfo.segment_changed);
  }
}

// Loop mode wraps back to the first node; the gated mode loops while the note
// is held and runs once to the end after the release.
TEST(LfoMseg, LoopModes) {
  Lfo loop = mseg({0.0f, 1.0f}, MsegLoopMode::Loop);
  for (int i = 0; i < 480 + 120; ++i) lfo_process(loop);
  EXPECT_NEAR(loop.mseg_phase, 0.25f, 1e-6f);
  EXPECT_NEAR(lfo_process(loop), 0.25f + 1.0f / 480.0f, 1e-5f);

  Lfo gated = mseg({0.0f, 1.0f}, MsegLoopMode::LoopWhileGate);
  for (int i = 0; i < 480 * 3 + 240; ++i) lfo_process(gated);
  EXPECT_NEAR(gated.mseg_phase, 0.5f, 1e-6f);
  lfo_release(gated);
  gated.env_stage = LfoEnvStage::Hold;  // keep the envelope at 1
  gated.env_hold = 1e9f;
  for (int i = 0; i < 480; ++i) lfo_process(gated);
  EXPECT_EQ(gated.mseg_phase, 1.0f);
  EXPECT_EQ(lfo_process(gated), 1.0f);
}

// The MSEG runs on the rate alone: phase offset, start phase and the song
// position lock do not move it.
TEST(LfoMseg, IgnoresPhaseOffsetAndSongPosition) {
  Lfo lfo = mseg({0.0f, 1.0f}, MsegLoopMode::Loop);
  lfo.trigger = LfoTrigger::FreeRun;
  lfo.sync_mode = LfoSyncMode::Tempo;
  lfo.song_position = 3.7;
  lfo.start_phase = 0.5f;
  lfo.phase_offset = 0.3f;
  for (int i = 0; i < 120; ++i) lfo_process(lfo);
  EXPECT_NEAR(lfo.mseg_phase, 0.25f, 1e-6f);
}

// ---------------------------------------------------------------------------
// Real time

// Every shape, with every deform type, the sequencer and the MSEG, reset and
// released, processes without allocating.
// Skipping steps leaves the LFO as stepping them does: the values that follow
// are the same, for every shape, with the envelope, delay and fade under way,
// on the song position, along a looping or one-shot MSEG, and for the shapes
// that draw random values (the generator sees the same draws).
TEST(LfoSkip, LeavesTheLfoAsSteppingDoes) {
  struct Case {
    const char* what;
    std::function<void(Lfo&)> setup;
  };
  const auto mseg = [](Lfo& lfo, MsegLoopMode mode) {
    lfo.shape = LfoShape::Mseg;
    lfo.mseg_loop_mode = mode;
    lfo.mseg_loop_end = 4;
    for (std::size_t i = 0; i < 5; ++i) lfo.mseg_nodes[i] = 0.2f * static_cast<float>(i % 3);
  };
  const Case cases[] = {
      {"sine, key trigger, envelope, delay and fade",
       [](Lfo& lfo) {
         lfo.rate = 3.7f;
         lfo.env_attack = 0.004f, lfo.env_hold = 0.002f;
         lfo.delay = 0.003f, lfo.fade = 0.005f;
       }},
      {"triangle, free run", [](Lfo& lfo) { lfo.shape = LfoShape::Triangle, lfo.trigger = LfoTrigger::FreeRun; }},
      {"saw on the song position",
       [](Lfo& lfo) {
         lfo.shape = LfoShape::Saw, lfo.trigger = LfoTrigger::FreeRun, lfo.sync_mode = LfoSyncMode::Tempo;
         lfo.song_position = 3.3;
       }},
      {"envelope shape", [](Lfo& lfo) { lfo.shape = LfoShape::Envelope, lfo.env_attack = 0.003f; }},
      {"envelope shape with the random deform",
       [](Lfo& lfo) { lfo.shape = LfoShape::Envelope, lfo.deform_type = 2, lfo.deform = 0.5f; }},
      {"looping MSEG", [&](Lfo& lfo) { mseg(lfo, MsegLoopMode::Loop), lfo.rate = 40.0f; }},
      {"one-shot MSEG", [&](Lfo& lfo) { mseg(lfo, MsegLoopMode::OneShot), lfo.rate = 90.0f; }},
      {"step sequence", [](Lfo& lfo) { lfo.shape = LfoShape::StepSeq, lfo.rate = 30.0f; }},
      {"sample and hold", [](Lfo& lfo) { lfo.shape = LfoShape::SampleHold, lfo.rate = 50.0f; }},
      {"noise", [](Lfo& lfo) { lfo.shape = LfoShape::Noise, lfo.rate = 20.0f; }},
  };
  // The same schedule stepped or skipped, each from the same seed: the
  // values heard between the stretches and the fields a stretch leaves.
  struct Trace {
    std::vector<float> values;
    std::vector<double> fields;
  };
  const auto trace = [](const Case& c, bool skip) {
    seed_thread_random(5);
    Lfo lfo = lfo_new(kRate);
    lfo.amount = 0.8f;
    lfo.rate = 11.0f;
    c.setup(lfo);
    lfo_reset(lfo);
    Trace t;
    const auto stretch = [&](std::size_t n) {
      if (skip) {
        lfo_skip(lfo, n);
      } else {
        for (std::size_t i = 0; i < n; ++i) (void)lfo_process(lfo);
      }
      t.fields.insert(t.fields.end(), {lfo.phase, static_cast<double>(lfo.env_stage), lfo.mseg_phase,
                                       static_cast<double>(lfo.mseg_segment), static_cast<double>(lfo.segment_changed),
                                       lfo.delay_progress, lfo.fade_progress});
      for (int i = 0; i < 50; ++i) t.values.push_back(lfo_process(lfo));
    };
    for (const std::size_t n : {1u, 64u, 130u, 512u, 3000u}) stretch(n);
    lfo_release(lfo);
    stretch(700);
    return t;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Trace stepped = trace(c, false);
    const Trace skipped = trace(c, true);
    EXPECT_EQ(skipped.fields, stepped.fields);
    EXPECT_EQ(skipped.values, stepped.values);
  }
}

TEST(LfoRealTime, ProcessingAllocatesNothing) {
  std::vector<Lfo> lfos;
  for (size_t s = 0; s < kLfoShapeCount; ++s) {
    for (uint8_t type = 0; type < 3; ++type) {
      Lfo lfo = lfo_new(kRate);
      lfo.shape = static_cast<LfoShape>(s);
      lfo.deform_type = type;
      lfo.deform = 0.3f;
      lfo.amount = 1.0f;
      lfo.rate = 7.0f;
      lfo.trigger = LfoTrigger::Random;
      lfo.step_sequence.swing = 0.4f;
      lfos.push_back(lfo);
    }
  }
  std::vector<float> block(512);
  testhost::AllocWatch::begin_counting();
  for (Lfo& lfo : lfos) {
    lfo_reset(lfo);
    lfo_process_block(lfo, block);
    lfo_release(lfo);
    for (int i = 0; i < 512; ++i) lfo_process(lfo);
  }
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
}

}  // namespace
}  // namespace orvane::dsp
