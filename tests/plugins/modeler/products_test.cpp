// The WaveNet product kernel: every processor level this machine runs gives
// the scalar loop's bits, for every tile remainder (rows and frames that do
// not fill a tile), several terms of different inner sizes, strided rows and
// an input read at an offset into a longer history.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/dsp/kernels.h"
#include "plugins/modeler/dsp/products.h"

namespace orvane::modeler {
namespace {

std::vector<float> random_values(std::size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

std::vector<std::uint8_t> levels_this_machine_runs() {
  std::vector<std::uint8_t> levels{dsp::kSimdBaseline};
  const std::uint8_t own = dsp::simd_level();
  if (own == dsp::kSimdAvx2 || own == dsp::kSimdAvx512) levels.push_back(dsp::kSimdAvx2);
  if (own == dsp::kSimdAvx512) levels.push_back(dsp::kSimdAvx512);
  return levels;
}

TEST(ProductKernel, EveryLevelGivesTheScalarBits) {
  struct Case {
    std::size_t rows, frames, inner_a, inner_b;
  };
  const Case cases[] = {{1, 1, 1, 1},
                        {3, 7, 2, 1},
                        {4, 8, 16, 1},
                        {5, 15, 3, 2},
                        {8, 16, 8, 1},
                        {16, 33, 16, 1},
                        {16, 256, 16, 1},
                        {9, 257, 5, 4},
                        {2, 64, 1, 16},
                        {16, 100, 16, 8},
                        // Tails of one vector and a part, of a part alone, and a host block
                        // converted to the model's rate.
                        {5, 13, 3, 2},
                        {4, 29, 16, 1},
                        {3, 9, 2, 3},
                        {6, 24, 4, 1},
                        {16, 557, 16, 1},
                        {8, 558, 8, 1}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.frames) + " frames");
    const std::size_t offset = 13, stride_a = c.frames + offset + 5, stride_b = c.frames + 2;
    const std::vector<float> wa = random_values(c.rows * c.inner_a, rng), wb = random_values(c.rows * c.inner_b, rng);
    const std::vector<float> xa = random_values(c.inner_a * stride_a, rng),
                             xb = random_values(c.inner_b * stride_b, rng);
    const std::size_t y_stride = c.frames + 3;
    const std::vector<float> start = random_values(c.rows * y_stride, rng);
    // Two taps of one history at different delays, and a second input.
    const ProductTerm terms[] = {{wa.data(), xa.data() + offset, c.inner_a, stride_a},
                                 {wa.data(), xa.data() + offset - 4, c.inner_a, stride_a},
                                 {wb.data(), xb.data(), c.inner_b, stride_b}};
    std::vector<float> want = start;
    accumulate_products_scalar(want.data(), y_stride, c.rows, c.frames, terms, 3);
    // The scalar loop is the sum written out.
    const std::size_t o = c.rows - 1, t = c.frames - 1;
    float sum = start[o * y_stride + t];
    for (const ProductTerm& term : terms)
      for (std::size_t i = 0; i < term.inner; ++i)
        sum = sum + term.weights[o * term.inner + i] * term.x[i * term.x_stride + t];
    EXPECT_EQ(want[o * y_stride + t], sum);
    for (std::uint8_t level : levels_this_machine_runs()) {
      SCOPED_TRACE("level " + std::to_string(level));
      std::vector<float> got = start;
      products_for_level(level)(got.data(), y_stride, c.rows, c.frames, terms, 3);
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace
}  // namespace orvane::modeler
