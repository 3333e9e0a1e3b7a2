#include "common/dsp/osc/lfo_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

namespace orvane::dsp {
namespace {

// A sequencer with `values` placed from step `first` on, restarted as a
// note-on does.
StepSequencer sequence(uint64_t first, uint64_t last, std::vector<float> values, float swing, float smoothing) {
  StepSequencer seq;
  seq.first_step = first;
  seq.last_step = last;
  for (size_t i = 0; i < values.size(); ++i) seq.steps[first + i] = values[i];
  seq.swing = swing;
  seq.smoothing = smoothing;
  step_sequence_restart(seq);
  return seq;
}

struct Call {
  float phase;
  uint64_t step;  // latched step
  bool changed;
  float value;
};

struct SequenceCase {
  const char* name;
  uint64_t first, last;
  std::vector<float> values;
  float swing;
  float smoothing;  // the LFO's deform + 1
  std::vector<Call> calls;
};

const SequenceCase kSequenceCases[] = {
    {"two steps, linear glide", 0, 1, {0.0f, 1.0f}, 0.0f, 1.0f, {{0.25f, 0, false, 0.0f}, {0.75f, 1, true, 0.5f}}},
    {"two steps, smoothstep glide", 0, 1, {0.0f, 1.0f}, 0.0f, 2.0f, {{0.625f, 1, true, 0.15625f}}},
    // e = 0.75: the first step lasts 1.2 steps' worth of phase.
    {"swing 0.5 moves the second step to 0.6",
     0,
     1,
     {0.0f, 1.0f},
     0.5f,
     1.0f,
     {{0.59f, 0, false, 0.0f}, {0.6f, 1, true, 0.0f}, {0.8f, 1, false, 0.5f}}},
    // e = 0.5005: the first step lasts 1 + 0.4995/1.4995 steps, to phase 0.66656.
    {"swing just above 0 is strongest",
     0,
     1,
     {0.0f, 1.0f},
     0.001f,
     1.0f,
     {{0.66f, 0, false, 0.0f}, {0.6672f, 1, true, 0.0019328f}}},
    {"swing 1 plays straight",
     0,
     1,
     {0.0f, 1.0f},
     1.0f,
     1.0f,
     {{0.49f, 0, false, 0.0f}, {0.51f, 1, true, 0.02f}, {0.75f, 1, false, 0.5f}}},
    {"swing 0 leaves the phase unwarped",
     0,
     1,
     {0.0f, 1.0f},
     0.0f,
     1.0f,
     {{0.49f, 0, false, 0.0f}, {0.51f, 1, true, 0.02f}}},
    {"no glide holds the previous value",
     0,
     1,
     {0.5f, -0.5f},
     0.0f,
     0.0f,
     {{0.6f, 1, true, 0.5f}, {0.99f, 1, false, 0.5f}}},
    {"partial glide covers the fraction h", 0, 1, {0.0f, 1.0f}, 0.0f, 0.5f, {{0.99f, 1, true, 0.49f}}},
    // The fraction counts from the loop's first step: 0.2 of the way from 0.2 to 0.8.
    {"loop from step 4", 4, 7, {0.2f, 0.8f, 0.4f, 0.6f}, 0.0f, 1.0f, {{0.3f, 5, true, 0.32f}}},
    // The unpaired third step advances at rate e = 0.75 and ends at that fraction.
    {"odd loop with swing", 0, 2, {0.0f, 0.0f, 1.0f}, 0.5f, 1.0f, {{0.5f, 1, true, 0.0f}, {0.999f, 2, true, 0.74775f}}},
    {"the flag is raised only on the latching call",
     0,
     3,
     {0.1f, 0.2f, 0.3f, 0.4f},
     0.0f,
     1.0f,
     {{0.3f, 1, true, 0.12f}, {0.35f, 1, false, 0.14f}, {0.45f, 1, false, 0.18f}, {0.5f, 2, true, 0.2f}}},
};

TEST(LfoStepSequence, PlaysTheStepUnderThePhase) {
  for (const SequenceCase& c : kSequenceCases) {
    SCOPED_TRACE(c.name);
    StepSequencer seq = sequence(c.first, c.last, c.values, c.swing, c.smoothing);
    for (const Call& call : c.calls) {
      const float v = lfo_step_sequence(seq, call.phase);
      EXPECT_EQ(seq.current_step, call.step) << call.phase;
      EXPECT_EQ(seq.step_changed, call.changed) << call.phase;
      EXPECT_NEAR(v, call.value, 2e-6f) << call.phase;
    }
  }
}

// Sweeping one cycle sample by sample: with swing 0.5 a two-step loop flips
// once, on the first phase at or past 0.6, and never back.
TEST(LfoStepSequence, SwungPairFlipsOnceAtItsPhase) {
  StepSequencer seq = sequence(0, 1, {-1.0f, 1.0f}, 0.5f, 1.0f);
  constexpr int kSamples = 48000;
  int flips = 0;
  int flip_at = -1;
  for (int i = 0; i < kSamples; ++i) {
    lfo_step_sequence(seq, static_cast<float>(i) / kSamples);
    if (seq.step_changed) {
      ++flips;
      flip_at = i;
    }
  }
  EXPECT_EQ(flips, 1);
  EXPECT_EQ(flip_at, 28800);  // 0.6 of the cycle
  EXPECT_EQ(seq.current_step, 1u);
}

TEST(LfoStepSequence, RestartLatchesTheFirstStepSilently) {
  StepSequencer seq = sequence(2, 5, {0.7f, -0.3f, 0.1f, 0.9f}, 0.0f, 0.0f);
  lfo_step_sequence(seq, 0.9f);
  seq.steps[2] = 0.4f;  // a later edit reaches the output at the next restart
  step_sequence_restart(seq);
  EXPECT_EQ(seq.current_step, 2u);
  EXPECT_FALSE(seq.step_changed);
  EXPECT_EQ(lfo_step_sequence(seq, 0.1f), 0.4f);
  EXPECT_FALSE(seq.step_changed);
}

// Loop start and end are independent parameters: crossed loops play from the
// smaller to the larger, indexes past the 16 steps act as the last step, and
// no phase (even out of range or not a number) latches a step outside the
// loop.
TEST(LfoStepSequence, CrossedAndOutOfRangeLoopsStayInsideTheSteps) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct LoopCase {
    uint64_t first, last;
    uint64_t lo, hi;  // the loop played
  };
  const LoopCase cases[] = {
      {9, 3, 3, 9}, {3, 40, 3, 15}, {40, 3, 3, 15}, {200, 100, 15, 15}, {kMax, 0, 0, 15}, {kMax, kMax - 1, 15, 15},
  };
  const float odd_phases[] = {
      1.0f, 1.5f, 1e30f, -0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  for (const LoopCase& c : cases) {
    for (float swing : {0.0f, 0.3f}) {
      SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " swing " << swing);
      StepSequencer seq;
      for (size_t i = 0; i < kSequencerSteps; ++i) seq.steps[i] = 100.0f + static_cast<float>(i);
      seq.first_step = c.first;
      seq.last_step = c.last;
      seq.swing = swing;
      seq.smoothing = 0.0f;  // stepped: the output is always a step value
      step_sequence_restart(seq);
      EXPECT_EQ(seq.current_step, c.lo);
      std::set<uint64_t> visited;
      auto check = [&](float phase) {
        const float v = lfo_step_sequence(seq, phase);
        ASSERT_GE(seq.current_step, c.lo) << phase;
        ASSERT_LE(seq.current_step, c.hi) << phase;
        ASSERT_GE(v, 100.0f + static_cast<float>(c.lo)) << phase;
        ASSERT_LE(v, 100.0f + static_cast<float>(c.hi)) << phase;
        visited.insert(seq.current_step);
      };
      for (int i = 0; i < 4096; ++i) check(static_cast<float>(i) / 4096.0f);
      EXPECT_EQ(visited.size(), c.hi - c.lo + 1);  // every step of the loop plays
      for (float phase : odd_phases) check(phase);
    }
  }
}

struct CurveCase {
  MsegCurve curve;
  float t;
  float want;
};

const float kExpMinus4 = std::exp(-4.0f);

const CurveCase kCurveCases[] = {
    {MsegCurve::Linear, 0.3f, 0.3f},
    {MsegCurve::Linear, -0.5f, 0.0f},  // outside [0, 1]: the nearer end
    {MsegCurve::Linear, 1.5f, 1.0f},
    {MsegCurve::EaseIn, 0.5f, 0.25f},
    {MsegCurve::EaseOut, 0.5f, 0.75f},
    {MsegCurve::SquareRoot, 0.25f, 0.5f},
    {MsegCurve::Cubic, 0.5f, 0.125f},
    {MsegCurve::SmoothStep, 0.25f, 0.15625f},
    {MsegCurve::SmootherStep, 0.25f, 0.103515625f},
    {MsegCurve::SmootherStep, 0.5f, 0.5f},
    {MsegCurve::Hold, 0.5f, 0.0f},
    {MsegCurve::Hold, 1.0f, 0.0f},
    {MsegCurve::Bezier, 0.3f, 0.3f},
    {MsegCurve::SineInOut, 0.25f, 0.14644661f},
    {MsegCurve::SineInOut, 0.5f, 0.5f},
    {MsegCurve::Stairs, 0.2499f, 0.0f},
    {MsegCurve::Stairs, 0.25f, 0.25f},
    {MsegCurve::Stairs, 0.9999f, 0.75f},
    {MsegCurve::Stairs, 1.0f, 1.0f},
    {MsegCurve::Wobble, 1.0f, 0.6462f},  // ends short of the end level
    {MsegCurve::Jump, 0.4999f, 0.0f},
    {MsegCurve::Jump, 0.5f, 1.0f},
    {MsegCurve::UpDown, 0.25f, 0.5f},
    {MsegCurve::UpDown, 0.5f, 1.0f},
    {MsegCurve::UpDown, 1.0f, 0.0f},
    {MsegCurve::Straight, 0.7f, 0.7f},
    {MsegCurve::Bump, 0.0f, kExpMinus4},
    {MsegCurve::Bump, 0.5f, 1.0f},
    {MsegCurve::Bump, 1.0f, kExpMinus4},
    {static_cast<MsegCurve>(200), 0.5f, 1.0f},  // past the last type: Bump
};

TEST(MsegCurve, WeightsAtKeyFractions) {
  for (const CurveCase& c : kCurveCases) {
    const float tolerance = c.curve == MsegCurve::Wobble ? 5e-4f : 1e-6f;
    EXPECT_NEAR(mseg_curve(c.curve, c.t), c.want, tolerance) << "curve " << static_cast<int>(c.curve) << " at " << c.t;
  }
}

// Every curve starts at the segment's start level and ends at its end level,
// except those made not to.
TEST(MsegCurve, EndsOfEveryCurve) {
  for (size_t i = 0; i < kMsegCurveCount; ++i) {
    const auto curve = static_cast<MsegCurve>(i);
    float at0 = 0.0f, at1 = 1.0f;
    if (curve == MsegCurve::Hold || curve == MsegCurve::UpDown) at1 = 0.0f;
    if (curve == MsegCurve::Bump) at0 = at1 = kExpMinus4;
    if (curve == MsegCurve::Wobble) at1 = mseg_curve(curve, 1.0f);
    EXPECT_NEAR(mseg_curve(curve, 0.0f), at0, 1e-7f) << i;
    EXPECT_NEAR(mseg_curve(curve, 1.0f), at1, 1e-7f) << i;
  }
  EXPECT_TRUE(std::isnan(mseg_curve(MsegCurve::Linear, std::numeric_limits<float>::quiet_NaN())));
  EXPECT_EQ(mseg_curve(MsegCurve::Jump, std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

}  // namespace
}  // namespace orvane::dsp
