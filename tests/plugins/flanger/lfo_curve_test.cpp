// The flanger's LFO curves at the points that pin each shape, and how the
// "LFO Type" and "LFO2 Type" values become shapes.
#include "plugins/flanger/lfo_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane::flanger {
namespace {

using S = FlangerLfoShape;

TEST(FlangerLfoCurve, ValuesAtThePointsThatPinEachShape) {
  const float log55 = std::log10(5.5f);
  struct Case {
    S shape;
    float x;
    float expected;
  };
  const Case cases[] = {
      // Rise to 1 at the middle and back.
      {S::Triangular, 0, 0},
      {S::Triangular, 0.5f, 1},
      {S::Triangular, 1, 0},
      {S::Triangular, 0.25f, 0.5f},
      {S::Sine, 0, 0},
      {S::Sine, 0.5f, 1},
      {S::Sine, 1, 0},
      {S::Sine, 0.25f, 0.5f},
      {S::Sine, 0.75f, 0.5f},
      {S::Parabolic, 0, 0},
      {S::Parabolic, 0.5f, 1},
      {S::Parabolic, 1, 0},
      {S::Parabolic, 0.25f, 0.75f},
      {S::ReverseParabolic, 0, 0},
      {S::ReverseParabolic, 0.5f, 1},
      {S::ReverseParabolic, 0.75f, 0.75f},
      // Rise from 0 to 1, and their reverses.
      {S::Cubic, 0, 0},
      {S::Cubic, 0.5f, 0.5f},
      {S::Cubic, 1, 1},
      {S::Logarithmic, 0, 0},
      {S::Logarithmic, 1, 1},
      {S::Logarithmic, 0.5f, log55},
      {S::ReverseLogarithmic, 0, 1},
      {S::ReverseLogarithmic, 1, 0},
      {S::ReverseLogarithmic, 0.5f, log55},
      {S::SquareRoot, 0, 0},
      {S::SquareRoot, 1, 1},
      {S::SquareRoot, 0.25f, 0.5f},
      {S::ReverseSquareRoot, 0, 1},
      {S::ReverseSquareRoot, 1, 0},
      {S::ReverseSquareRoot, 0.75f, 0.5f},
      {S::Circular, 0, 0},
      {S::Circular, 1, 1},
      {S::Circular, 0.6f, 0.2f},
      {S::ReverseCircular, 0, 1},
      {S::ReverseCircular, 1, 0},
      {S::ReverseCircular, 0.4f, 0.2f},
      // Steps: Stepped Cubic holds 5/32 and 27/32, 0 below the cycle, 1 from its end.
      {S::SteppedCubic, 0, 5.0f / 32},
      {S::SteppedCubic, 0.49f, 5.0f / 32},
      {S::SteppedCubic, 0.5f, 27.0f / 32},
      {S::SteppedCubic, 0.99f, 27.0f / 32},
      {S::SteppedCubic, -0.3f, 0},
      {S::SteppedCubic, 1, 1},
      {S::SteppedCubic, 7, 1},
      // Stepped Sine: the sine at the centre of each eighth, 0 from the end.
      {S::SteppedSine, 0.26f, 0.5f - 0.5f * std::cos(6.2831855f * 0.3125f)},
      {S::SteppedSine, 0.5f, 0.5f - 0.5f * std::cos(6.2831855f * 0.5625f)},
      {S::SteppedSine, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(flanger_lfo_curve(c.shape, c.x), c.expected, 2e-7f)
        << "shape " << static_cast<int>(c.shape) << " at " << c.x;
  EXPECT_EQ(flanger_lfo_curve(S::Sine, 1.0f), 0.0f);
}

TEST(FlangerLfoCurve, EveryShapeStaysWithinZeroAndOneAndTakesTheNearerEndOutside) {
  for (uint32_t s = 0; s < kShapeCount; ++s) {
    const auto shape = static_cast<S>(s);
    for (int i = -100; i <= 1100; ++i) {
      const float v = flanger_lfo_curve(shape, i / 1000.0f);
      ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << s << " at " << i / 1000.0f << ": " << v;
    }
    EXPECT_TRUE(std::isfinite(flanger_lfo_curve(shape, std::numeric_limits<float>::quiet_NaN())));
    if (shape == S::SteppedCubic || shape == S::SteppedSine) continue;
    EXPECT_EQ(flanger_lfo_curve(shape, -0.5f), flanger_lfo_curve(shape, 0.0f)) << s;
    EXPECT_EQ(flanger_lfo_curve(shape, 1.5f), flanger_lfo_curve(shape, 1.0f)) << s;
  }
}

TEST(FlangerLfoCurve, TypeValuesBecomeShapesAndPeriods) {
  const LfoChoice first = first_lfo_choice(5.4, 1.5);  // Parabolic, "Last"
  ASSERT_TRUE(first.shape);
  EXPECT_EQ(*first.shape, S::Parabolic);
  EXPECT_EQ(first.period, LfoPeriod::Last);
  EXPECT_FALSE(first_lfo_choice(13, 0).shape);   // "Off"
  EXPECT_FALSE(first_lfo_choice(400, 0).shape);  // held to "Off"
  EXPECT_EQ(*first_lfo_choice(-3, -1).shape, S::Triangular);
  EXPECT_EQ(first_lfo_choice(0, -1).period, LfoPeriod::Full);

  // "Same" copies the first LFO, period included; "Off" has no shape; value v
  // is shape v - 1 with its own period.
  const LfoChoice same = second_lfo_choice(0, 0, first);
  EXPECT_EQ(*same.shape, S::Parabolic);
  EXPECT_EQ(same.period, LfoPeriod::Last);
  EXPECT_FALSE(second_lfo_choice(14, 0, first).shape);
  const LfoChoice own = second_lfo_choice(13, 1, first);
  EXPECT_EQ(*own.shape, S::ReverseCircular);
  EXPECT_EQ(own.period, LfoPeriod::First);

  EXPECT_EQ(period_position(LfoPeriod::Full, 0.5f), 0.5f);
  EXPECT_EQ(period_position(LfoPeriod::First, 0.5f), 0.25f);
  EXPECT_EQ(period_position(LfoPeriod::Last, 0.5f), 0.75f);
}

}  // namespace
}  // namespace orvane::flanger
