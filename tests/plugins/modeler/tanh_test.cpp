// The models' Tanh activation against the C library's tanhf: within two
// units in the last place over a sweep of every magnitude, exact where tanh
// is exact (zeros with their sign, the saturated tails, NaN), and the row form
// (vector lanes plus a scalar tail) equal bit for bit to the one-value form.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "plugins/modeler/dsp/activations.h"

namespace orvane::modeler {
namespace {

TEST(TanhActivation, WithinTwoUlpOfTheLibraryAndExactAtTheEdges) {
  const ActivationHandle tanh_act = lookup_activation("Tanh");
  ASSERT_NE(tanh_act, nullptr);
  int64_t worst = 0;
  for (uint32_t bits = 0; bits < 0x7f800000u; bits += 997) {
    for (float x : {std::bit_cast<float>(bits), -std::bit_cast<float>(bits)}) {
      const float got = tanh_act->apply_one(x), want = std::tanh(x);
      const int64_t d = std::llabs(int64_t{std::bit_cast<int32_t>(got)} - int64_t{std::bit_cast<int32_t>(want)});
      worst = std::max(worst, d);
      ASSERT_LE(d, 2) << "x = " << x;
    }
  }
  struct Case {
    float x, want;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {{0.0f, 0.0f}, {-0.0f, -0.0f}, {inf, 1.0f}, {-inf, -1.0f}, {30.0f, 1.0f}, {-12.0f, -1.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(std::bit_cast<uint32_t>(tanh_act->apply_one(c.x)), std::bit_cast<uint32_t>(c.want)) << c.x;
  }
  EXPECT_TRUE(std::isnan(tanh_act->apply_one(std::numeric_limits<float>::quiet_NaN())));
}

TEST(TanhActivation, RowsGiveTheOneValueBitsAtEveryLength) {
  const ActivationHandle tanh_act = lookup_activation("Tanh");
  ASSERT_NE(tanh_act, nullptr);
  for (std::size_t n : {1u, 3u, 4u, 7u, 8u, 9u, 17u, 128u, 131u}) {
    std::vector<float> row(n);
    for (std::size_t i = 0; i < n; ++i) row[i] = 0.37f * static_cast<float>(i) - 2.5f + (i % 3 == 0 ? 0.001f : 0.0f);
    std::vector<float> want(n);
    for (std::size_t i = 0; i < n; ++i) want[i] = tanh_act->apply_one(row[i]);
    tanh_act->apply_slice(row);
    EXPECT_EQ(row, want) << n << " values";
  }
}

}  // namespace
}  // namespace orvane::modeler
