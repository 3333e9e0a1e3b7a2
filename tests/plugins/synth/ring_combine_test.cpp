#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each operand pair with the result of every code 0..10, worked out by hand
// from the operator definitions. The NaN rows pin down that minimum and
// maximum ignore a NaN operand (a plain comparison would return the NaN or
// the other value depending on the argument order).
TEST(RingCombine, EveryCodeOnEachOperandPair) {
  struct Case {
    float a, b;
    float want[11];
  };
  const Case cases[] = {
      {0.5f, -0.25f, {-0.125f, 0.25f, -0.25f, -0.25f, -0.25f, 0.25f, -0.25f, 0.5f, -0.25f, 0.0f, -0.25f}},
      {0.5f, 0.25f, {0.125f, -0.25f, 0.25f, 0.25f, 0.25f, 0.25f, -0.25f, 0.25f, 0.0f, 0.0f, -0.25f}},
      {0.25f, 0.5f, {0.125f, -0.25f, 0.25f, 0.25f, 0.5f, 0.25f, 0.25f, 0.0f, 0.25f, 0.25f, 0.25f}},
      {-0.5f, 0.25f, {-0.125f, 0.25f, -0.25f, -0.5f, 0.25f, -0.25f, -0.25f, -0.5f, 0.0f, 0.0f, 0.5f}},
      {0.0f, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
      {kNaN, 0.5f, {kNaN, -0.5f, 0.5f, 0.5f, 0.5f, -0.5f, kNaN, kNaN, 0.0f, 0.0f, 0.5f}},
      {0.5f, kNaN, {kNaN, -0.5f, 0.5f, 0.5f, 0.5f, 0.5f, kNaN, 0.5f, 0.0f, 0.0f, -0.5f}},
  };
  for (const auto& c : cases) {
    for (uint8_t code = 0; code <= 10; ++code) {
      const float got = ring_combine(code, c.a, c.b);
      if (std::isnan(c.want[code])) {
        EXPECT_TRUE(std::isnan(got)) << "code " << int{code} << " a " << c.a << " b " << c.b << " got " << got;
      } else {
        // Zero results may carry either sign.
        EXPECT_EQ(got, c.want[code]) << "code " << int{code} << " a " << c.a << " b " << c.b;
      }
    }
  }
}

// Code 7 is a minus b clamped between 0 and a, whichever sign a has.
TEST(RingCombine, Code7SubtractsBClampedBetweenZeroAndA) {
  for (float a : {-1.0f, -0.3f, 0.0f, 0.4f, 1.0f}) {
    for (float b : {-2.0f, -0.5f, -0.1f, 0.0f, 0.2f, 0.7f, 3.0f}) {
      const float low = std::fmin(a, 0.0f);
      const float high = std::fmax(a, 0.0f);
      const float clamped = b < low ? low : (b > high ? high : b);
      EXPECT_EQ(ring_combine(7, a, b), a - clamped) << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace orvane::synth
