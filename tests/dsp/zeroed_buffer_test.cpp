// Buffers on either side of the size where they become pages of their own
// start silent, come back silent when allocated again after use, and move
// without a copy or a double release.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "common/dsp/zeroed_buffer.h"

namespace orvane::dsp {
namespace {

bool silent(const ZeroedBuffer& b) {
  return std::all_of(b.data(), b.data() + b.size(), [](float v) { return v == 0.0f; });
}

TEST(ZeroedBuffer, StartsSilentAtEverySizeAndAfterReuse) {
  const std::size_t sizes[] = {1, 1000, (std::size_t{1} << 18) - 1, std::size_t{1} << 18, (std::size_t{1} << 22) + 3};
  for (std::size_t n : sizes) {
    SCOPED_TRACE(n);
    ZeroedBuffer b;
    b.allocate(n);
    ASSERT_EQ(b.size(), n);
    EXPECT_TRUE(silent(b));
    std::fill_n(b.data(), n, 0.5f);
    b.allocate(n);  // the same size again, after being written
    EXPECT_TRUE(silent(b));
    b[n - 1] = 2.0f;
    ZeroedBuffer moved(std::move(b));
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(moved[n - 1], 2.0f);
    ZeroedBuffer assigned;
    assigned.allocate(3);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.size(), n);
    EXPECT_EQ(assigned[n - 1], 2.0f);
  }
}

// Lines on either side of the size where a block becomes pages of its own:
// they grow across it, swap and move between owners of other sizes and keep
// every value, and each block goes back the way it came (a block released
// the wrong way would corrupt the heap or unmap pages still in use, which
// the sanitizer or the next checks see).
TEST(FreshLine, GrowsSwapsAndMovesAcrossThePageSize) {
  constexpr std::size_t kPage = kFreshPageBytes / sizeof(float);
  const std::size_t sizes[] = {1, kPage - 1, kPage, kPage + 1, 25 * kPage + 7};
  const auto holds = [](const FreshLine& line, std::size_t n, float base) {
    if (line.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (line[i] != base + static_cast<float>(i)) return false;
    }
    return true;
  };
  const auto filled = [](std::size_t n, float base) {
    FreshLine line;
    line.reserve(n);
    for (std::size_t i = 0; i < n; ++i) line.push_back(base + static_cast<float>(i));
    return line;
  };
  for (std::size_t a : sizes) {
    for (std::size_t b : sizes) {
      SCOPED_TRACE(testing::Message() << a << " and " << b);
      FreshLine x = filled(a, 1.0f);
      FreshLine y = filled(b, -5.0f);
      std::swap(x, y);
      EXPECT_TRUE(holds(x, b, -5.0f));
      EXPECT_TRUE(holds(y, a, 1.0f));
      FreshLine z = std::move(x);
      EXPECT_TRUE(holds(z, b, -5.0f));
      z = std::move(y);
      EXPECT_TRUE(holds(z, a, 1.0f));
      // Growth one value at a time from below the page size to above it.
      for (std::size_t i = a; i < a + kPage + 3; ++i) z.push_back(1.0f + static_cast<float>(i));
      EXPECT_TRUE(holds(z, a + kPage + 3, 1.0f));
      z.shrink_to_fit();
      EXPECT_TRUE(holds(z, a + kPage + 3, 1.0f));
    }
  }
}

}  // namespace
}  // namespace orvane::dsp
