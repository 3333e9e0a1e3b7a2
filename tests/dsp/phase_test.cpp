#include "common/dsp/osc/phase.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane::dsp {
namespace {

// What the plain loop gives, for phases where it ends.
template <typename F>
F loop_wrap(F p) {
  while (p >= F(1)) p -= F(1);
  return p;
}

TEST(WrapPhase, MatchesTheSubtractLoopInTheNormalRange) {
  for (float p = 0.0f; p < 8.0f; p += 0.001953125f * 1.37f) EXPECT_EQ(wrap_phase(p), loop_wrap(p)) << p;
  for (double p = 0.0; p < 8.0; p += 0.0012345) EXPECT_EQ(wrap_phase(p), loop_wrap(p)) << p;
}

TEST(WrapPhase, EndsForEveryInputAndStaysInRange) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, float> cases[] = {
      {inf, 0.0f},     {-inf, 0.0f},    {std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {1e30f, 0.0f},   {-0.25f, 0.75f}, {-1.25f, 0.75f},
      {-1e-30f, 0.0f}, {2.5f, 0.5f},
  };
  for (auto [in, want] : cases) {
    const float w = wrap_phase(in);
    EXPECT_EQ(w, want) << in;
    EXPECT_TRUE(w >= 0.0f && w < 1.0f) << in;
  }
}

}  // namespace
}  // namespace orvane::dsp
