#include "common/dsp/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>

#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

// The published PCG32 demonstration output for seed 42, stream 54.
TEST(Pcg32, MatchesTheReferenceSequence) {
  Pcg32 g(42u, 54u);
  const uint32_t want[] = {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u, 0x83d2f293u, 0xbfa4784bu, 0xcbed606eu};
  for (uint32_t w : want) EXPECT_EQ(g.next_u32(), w);
}

TEST(ThreadRandom, UnitDrawsUseTheTop24BitsOfTheWord) {
  const std::pair<uint32_t, float> cases[] = {
      {0u, 0.0f},         {0xffu, 0.0f},                                        // the low byte is dropped
      {0x100u, 0x1p-24f}, {0x80000000u, 0.5f}, {0xffffffffu, 1.0f - 0x1p-24f},  // never 1
  };
  for (auto [word, want] : cases) EXPECT_EQ(unit_from_word(word), want) << std::hex << word;
}

TEST(ThreadRandom, SeedingRepeatsTheSequenceOfTheCallingThread) {
  seed_thread_random(5);
  std::array<uint32_t, 4> first{};
  for (uint32_t& w : first) w = random_word();
  seed_thread_random(5);
  for (uint32_t w : first) EXPECT_EQ(random_word(), w);
  seed_thread_random(6);
  EXPECT_NE(random_word(), first[0]);
}

// Every thread has its own generator: sequences differ between threads, a
// seed set on one thread does not reach another, and the first draw on a new
// thread (an audio thread's first random phase) allocates nothing.
TEST(ThreadRandom, ThreadsDrawIndependentlyWithoutAllocating) {
  seed_thread_random(1);
  const Pcg32 main_generator = thread_random();
  auto draw = [](std::array<uint32_t, 8>& out, size_t& allocations) {
    testhost::AllocWatch::begin_counting();
    for (uint32_t& w : out) w = random_word();
    allocations = testhost::AllocWatch::end_counting();
  };
  std::array<uint32_t, 8> a{}, b{};
  size_t allocs_a = 1, allocs_b = 1;
  std::thread ta([&] { draw(a, allocs_a); });
  std::thread tb([&] { draw(b, allocs_b); });
  ta.join();
  tb.join();
  EXPECT_EQ(allocs_a, 0u);
  EXPECT_EQ(allocs_b, 0u);
  EXPECT_NE(a, b);
  Pcg32 seeded(main_generator);
  EXPECT_NE(a[0], seeded.next_u32());
  EXPECT_EQ(thread_random(), main_generator);  // other threads' draws left this one alone
}

TEST(ThreadRandom, DrawsCoverTheirRangeEvenly) {
  seed_thread_random(12345);
  constexpr int kDraws = 1 << 16;
  constexpr int kBins = 16;
  std::array<int, kBins> bins{};
  for (int i = 0; i < kDraws; ++i) {
    const float u = random_unit();
    ASSERT_TRUE(u >= 0.0f && u < 1.0f) << u;
    ++bins[static_cast<size_t>(u * kBins)];
    const float b = random_bipolar();
    ASSERT_TRUE(b >= -1.0f && b < 1.0f) << b;
  }
  // Binomial: mean 4096, standard deviation about 62; allow 5 of them.
  for (int count : bins) EXPECT_NEAR(count, kDraws / kBins, 310);
}

}  // namespace
}  // namespace orvane::dsp
