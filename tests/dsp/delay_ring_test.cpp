#include "common/dsp/delay_ring.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::dsp {
namespace {

// Block writes and reads must agree with sample-by-sample ones wherever the
// block falls in the ring, including across its wrap, and with lines laid
// side by side (a stride). The ring of max_delay 13 holds 16 samples, so a
// few hundred samples wrap it many times at every offset.
TEST(DelayRing, SpansAgreeWithSingleSamplesAcrossTheWrap) {
  struct Case {
    size_t block;
    size_t delay;
    size_t stride;
  };
  const Case cases[] = {{1, 1, 1}, {5, 5, 1}, {5, 13, 1}, {7, 9, 3}, {14, 14, 16}, {3, 14, 2}};
  for (const Case& c : cases) {
    DelayRing single, spans;
    single.prepare(13);
    spans.prepare(13);
    std::vector<float> in(c.block * c.stride), got(c.block * c.stride);
    float next = 1.0f;
    for (int round = 0; round < 40; ++round) {
      // What the ring would give before this block is written: at(delay)
      // first, then each later sample.
      spans.read_span(c.delay, got.data(), c.block, c.stride);
      for (size_t k = 0; k < c.block; ++k) {
        ASSERT_EQ(got[k * c.stride], single.at(c.delay - k))
            << "block " << c.block << " delay " << c.delay << " stride " << c.stride << " round " << round;
      }
      for (size_t k = 0; k < c.block; ++k) {
        in[k * c.stride] = next;
        single.write(next);
        next += 1.0f;
      }
      spans.write_span(in.data(), c.block, c.stride);
      for (size_t d = 1; d <= spans.max_delay() + 1; ++d) ASSERT_EQ(spans.at(d), single.at(d)) << d;
    }
  }
}

}  // namespace
}  // namespace orvane::dsp
