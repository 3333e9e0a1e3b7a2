// Buffers on either side of the size where they become pages of their own
// start silent, come back silent when allocated again after use, and move
// without a copy or a double release; fresh-page blocks sharing mappings
// stay apart and are given back.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/dsp/delay_ring.h"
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

// Page faults this thread takes while `touch` runs.
template <class F>
long faults_during(F&& touch) {
  rusage before{}, after{};
  ::getrusage(RUSAGE_THREAD, &before);
  touch();
  ::getrusage(RUSAGE_THREAD, &after);
  return (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
}

// What an audio thread does with storage prepared for it: writes every
// sample. A buffer on either side of the size where it becomes pages of its
// own, a delay line that is long, one on a heap page, a vector's reserved
// room made resident: none of them meets a page that is not there.
TEST(ResidentStorage, WritingPreparedStorageTakesNoPageFault) {
  const std::size_t sizes[] = {1000, (std::size_t{1} << 18) - 1, std::size_t{1} << 18, (std::size_t{1} << 22) + 3};
  for (std::size_t n : sizes) {
    SCOPED_TRACE(n);
    ZeroedBuffer b;
    b.allocate(n);
    EXPECT_EQ(faults_during([&] { std::fill_n(b.data(), n, 0.25f); }), 0);
  }
  for (std::size_t n : {std::size_t{3000}, std::size_t{960000}}) {
    SCOPED_TRACE(n);
    DelayRing ring;
    ring.prepare(n);
    EXPECT_EQ(faults_during([&] {
                for (std::size_t i = 0; i <= n; ++i) ring.write(static_cast<float>(i));
              }),
              0);
  }
  for (std::size_t n : {std::size_t{4801}, std::size_t{300000}}) {
    SCOPED_TRACE(n);
    FreshLine line;
    line.reserve(n);
    make_reserved_room_resident(line);
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(faults_during([&] { line.assign(n, 0.5f); }), 0);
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

// Many fresh-page blocks alive at once, of sizes from the smallest to ones
// larger than a shared mapping holds many of, spread over several mappings:
// each starts on a page boundary as zero pages, and keeps its own values
// while the blocks around it are written, freed and replaced (blocks that
// overlapped, or a mapping unmapped under a live block, show here). Once
// the last block goes, so do the pages.
TEST(FreshPages, BlocksSharingMappingsKeepTheirOwnPages) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t sizes[] = {kFreshPageBytes, kFreshPageBytes + 1, 19204, 65536 + 12, 200000, 300000, 1 << 20};
  struct Block {
    float* data;
    std::size_t bytes;
    float mark;
  };
  std::vector<Block> live;
  float next_mark = 1.0f;
  const auto add = [&](std::size_t bytes) {
    auto* p = static_cast<float*>(fresh_pages_allocate(bytes));
    const std::size_t n = bytes / sizeof(float);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % page, 0u) << bytes;
    EXPECT_TRUE(std::all_of(p, p + n, [](float v) { return v == 0.0f; })) << bytes;
    std::fill_n(p, n, next_mark);
    live.push_back({p, bytes, next_mark});
    next_mark += 1.0f;
  };
  const auto intact = [&] {
    for (const Block& b : live) {
      const std::size_t n = b.bytes / sizeof(float);
      if (!std::all_of(b.data, b.data + n, [&](float v) { return v == b.mark; })) return false;
    }
    return true;
  };
  for (int i = 0; i < 140; ++i) add(sizes[i % std::size(sizes)]);
  EXPECT_TRUE(intact());
  std::vector<Block> kept;
  for (std::size_t i = 0; i < live.size(); ++i) {
    if (i % 2 == 0) {
      fresh_pages_free(live[i].data, live[i].bytes);
    } else {
      kept.push_back(live[i]);
    }
  }
  live = kept;
  EXPECT_TRUE(intact());
  for (int i = 0; i < 70; ++i) add(sizes[(i * 3) % std::size(sizes)]);
  EXPECT_TRUE(intact());

  std::vector<Block> gone = live;
  for (const Block& b : live) fresh_pages_free(b.data, b.bytes);
  live.clear();
  unsigned char resident = 0;
  for (const Block& b : gone) {
    errno = 0;
    EXPECT_EQ(::mincore(b.data, page, &resident), -1) << b.bytes;
    EXPECT_EQ(errno, ENOMEM) << b.bytes;
  }
}

}  // namespace
}  // namespace orvane::dsp
