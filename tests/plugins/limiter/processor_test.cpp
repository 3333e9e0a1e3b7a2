// The limiter's processor behind a host block: the display history and the
// level meters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "plugins/limiter/processor.h"
#include "plugins/plugin_common.h"

namespace orvane::limiter {
namespace {

// Each display column holds the largest magnitude of its 256 samples, of the
// input and of the output of each channel, whatever lengths the blocks have
// (a column split over blocks, several columns in one block, blocks shorter
// and longer than a column).
TEST(LimiterProcessor, HistoryColumnsHoldTheirSamplesLargestMagnitude) {
  const std::vector<std::vector<uint32_t>> patterns = {{256}, {1}, {100}, {257, 3}, {700, 5, 511}};
  constexpr uint32_t kColumns = 12;
  constexpr uint32_t kFrames = kColumns * kSamplesPerColumn;
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> d(-0.1f, 0.1f);
  std::vector<float> in_l(kFrames), in_r(kFrames);
  for (uint32_t i = 0; i < kFrames; ++i) {
    in_l[i] = d(rng);
    in_r[i] = d(rng);
  }
  // Lone peaks at the first and last sample of columns and inside them.
  for (const uint32_t i : {0u, 255u, 256u, 700u, 1023u, 1024u, 2000u, kFrames - 1}) in_l[i] = i % 2 ? -0.6f : 0.5f;
  in_r[1500] = -0.8f;

  for (const std::vector<uint32_t>& pattern : patterns) {
    SCOPED_TRACE(testing::Message() << "first block " << pattern[0]);
    const uint32_t longest = *std::max_element(pattern.begin(), pattern.end());
    auto shared = std::make_unique<LimiterShared>();
    shared->params.sample_rate.store(48000.0);
    auto proc = limiter_new_processor(48000.0, longest);
    std::vector<float> out_l(kFrames), out_r(kFrames);
    uint32_t at = 0;
    for (size_t k = 0; at < kFrames; ++k) {
      const uint32_t n = std::min(pattern[k % pattern.size()], kFrames - at);
      float* ins[2] = {in_l.data() + at, in_r.data() + at};
      float* outs[2] = {out_l.data() + at, out_r.data() + at};
      clap_audio_buffer_t in{ins, nullptr, 2, 0, 0};
      clap_audio_buffer_t out{outs, nullptr, 2, 0, 0};
      clap_process_t p{};
      p.frames_count = n;
      p.audio_inputs = &in;
      p.audio_inputs_count = 1;
      p.audio_outputs = &out;
      p.audio_outputs_count = 1;
      process_block(*proc, *shared, clap::Process(&p));
      at += n;
    }
    ASSERT_EQ(shared->history_write.load(), kColumns);
    const std::vector<float>* sources[4] = {&in_l, &in_r, &out_l, &out_r};
    for (uint32_t c = 0; c < kColumns; ++c) {
      for (size_t s = 0; s < 4; ++s) {
        float largest = 0.0f;
        for (uint32_t i = c * kSamplesPerColumn; i < (c + 1) * kSamplesPerColumn; ++i)
          largest = std::max(largest, std::fabs((*sources[s])[i]));
        EXPECT_EQ(shared->history[s][c].load(), largest) << "column " << c << " source " << s;
      }
    }
  }
}

// One stereo block through the processor; no ports when `ports` is false.
void play(LimiterProcessor& proc, LimiterShared& shared, std::vector<float>& l, std::vector<float>& r, bool ports) {
  std::vector<float> out_l(l.size()), out_r(r.size());
  float* ins[2] = {l.data(), r.data()};
  float* outs[2] = {out_l.data(), out_r.data()};
  clap_audio_buffer_t in{ins, nullptr, 2, 0, 0};
  clap_audio_buffer_t out{outs, nullptr, 2, 0, 0};
  clap_process_t p{};
  p.frames_count = static_cast<uint32_t>(l.size());
  p.audio_inputs = ports ? &in : nullptr;
  p.audio_inputs_count = ports ? 1 : 0;
  p.audio_outputs = ports ? &out : nullptr;
  p.audio_outputs_count = ports ? 1 : 0;
  process_block(proc, shared, clap::Process(&p));
}

// The meters hold the last block's largest magnitudes and show them in dB as
// the block's peak level; a block without ports adds silence to the history,
// not the samples an earlier block left behind.
TEST(LimiterProcessor, MetersShowTheLastBlockAndABlockWithoutPortsAddsSilence) {
  auto shared = std::make_unique<LimiterShared>();
  shared->params.sample_rate.store(48000.0);
  auto proc = limiter_new_processor(48000.0, 300);
  std::vector<float> l(300, 0.01f), r(300, -0.02f);
  l[10] = 0.9f;   // column 0
  l[280] = 0.1f;  // column 1, which the next block completes
  r[290] = -0.3f;
  play(*proc, *shared, l, r, true);
  EXPECT_EQ(shared->input_peak_left.load(), 0.9f);
  EXPECT_EQ(shared->input_peak_right.load(), 0.3f);
  EXPECT_EQ(limiter_level_db(shared->input_peak_left.load()), peak_level_db(l));
  EXPECT_EQ(limiter_level_db(shared->input_peak_right.load()), peak_level_db(r));
  // Default settings pass these levels unchanged.
  EXPECT_EQ(shared->output_peak_left.load(), 0.9f);
  EXPECT_EQ(limiter_level_db(0.0f), kSilenceDb);
  EXPECT_EQ(limiter_level_db(std::nanf("")), kSilenceDb);
  ASSERT_EQ(shared->history_write.load(), 1u);
  EXPECT_EQ(shared->history[kInputLeft][0].load(), 0.9f);

  std::vector<float> none_l(256, 0.7f), none_r(256, 0.7f);
  play(*proc, *shared, none_l, none_r, false);
  ASSERT_EQ(shared->history_write.load(), 2u);
  EXPECT_EQ(shared->history[kInputLeft][1].load(), 0.1f);
  EXPECT_EQ(shared->history[kInputRight][1].load(), 0.3f);
  // The output runs the latency (56 samples) behind: its column 1 is input
  // samples 200 to 243.
  EXPECT_EQ(shared->history[kOutputLeft][1].load(), 0.01f);
  // The meters keep the last block with ports.
  EXPECT_EQ(shared->input_peak_left.load(), 0.9f);
}

// A history that holds only silence stands still: a fresh instance fed
// silence (a host processing its stopped transport) writes no column and
// keeps its position, so its editor has nothing to scroll; a column with
// something in it starts it again, and after it the ring takes silence until
// all of it is silent again, then stands still once more.
TEST(LimiterProcessor, AHistoryOfSilenceOnlyStandsStill) {
  auto shared = std::make_unique<LimiterShared>();
  shared->params.sample_rate.store(48000.0);
  auto proc = limiter_new_processor(48000.0, 512);
  std::vector<float> quiet(512, 0.0f), loud(512, 0.0f);
  loud[100] = 0.5f;
  // Blocks of several lengths, so that columns end anywhere in a block.
  const uint32_t lengths[] = {512, 100, 300, 64, 1};
  auto feed = [&](const std::vector<float>& x, uint32_t n) {
    std::vector<float> l(x.begin(), x.begin() + n), r(l);
    play(*proc, *shared, l, r, true);
  };
  for (int b = 0; b < 2000; ++b) feed(quiet, lengths[b % 5]);
  EXPECT_EQ(shared->history_write.load(), 0u) << "silence wrote columns";
  EXPECT_EQ(shared->history_position.load(), 0.0f);
  const uint64_t beats = shared->blocks.count();
  EXPECT_EQ(beats, 2000u) << "every block still tells the editor that blocks come";

  feed(loud, 512);
  const uint64_t after_loud = shared->history_write.load();
  EXPECT_GE(after_loud, 1u) << "a column with a peak moves the history";
  // The ring fills with silence, a column every 256 samples, then stops.
  for (uint32_t c = 0; c < kHistoryColumns + 10; ++c) feed(quiet, 256);
  const uint64_t settled = shared->history_write.load();
  EXPECT_GE(settled, after_loud + kHistoryColumns - 2);
  EXPECT_LE(settled, after_loud + kHistoryColumns + 1);
  const float position = shared->history_position.load();
  for (int b = 0; b < 500; ++b) feed(quiet, lengths[b % 5]);
  EXPECT_EQ(shared->history_write.load(), settled) << "a ring of silence kept scrolling";
  EXPECT_EQ(shared->history_position.load(), position);
  // Every column the display can show reads silence.
  for (uint32_t ring = 0; ring < kHistoryRings; ++ring)
    for (uint32_t c = 0; c < kHistoryColumns; ++c) EXPECT_LT(shared->history[ring][c].load(), 0.01f);
  feed(loud, 512);
  EXPECT_GT(shared->history_write.load(), settled) << "and moves again with the audio";
}

}  // namespace
}  // namespace orvane::limiter
