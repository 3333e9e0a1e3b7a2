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

}  // namespace
}  // namespace orvane::dsp
