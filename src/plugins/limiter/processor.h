// The limiter's audio object, built at every activation: the DSP with its
// rings sized for the host's rate, work buffers of the host's longest block,
// and the accumulators of the editor's display history.
//
// Each block (process_block): the host's parameter events, the editor's
// pending events back to the host, then the audio: inputs copied to the work
// buffers (all reads before any write, so in-place hosts work), input peaks,
// the DSP with the values read afresh, output peaks, outputs written; last,
// the block's peaks folded into the display history, 256 samples to a
// column. The peaks are taken per part of the block that falls in one column
// (a block inside one column has one part, whose peaks are the meters'), so
// no copy of the input is kept for the history. A block without ports adds
// silence to it.
//
// Ports: two ports each way run as stereo, one as mono (the DSP's right
// channel then carries a copy of the left). A port without channels counts as
// absent, and so does every port after it.
//
// Real time: nothing here allocates, frees, locks or makes a system call
// after construction: no block is longer than activation announced
// (the plug-in wrapper cuts longer host blocks into pieces).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "clap/process.h"
#include "plugins/limiter/dsp.h"
#include "plugins/limiter/shared_state.h"

namespace orvane::limiter {

struct LimiterProcessor {
  LimiterProcessor(double sample_rate, uint32_t max_frames);

  LimiterDsp dsp;
  // What the DSP processes in place and what goes out.
  std::vector<float> left;
  std::vector<float> right;
  // The block's largest magnitudes per column part, by HistoryRing (input
  // left, input right, output left, output right): room for the parts of
  // the longest block.
  std::vector<std::array<float, 4>> part_peaks;
  // The column in progress: samples counted, the largest magnitudes by
  // HistoryRing (input left, input right, output left, output right), and the
  // deepest reductions folded in (left, right).
  uint64_t history_count = 0;
  std::array<float, 4> history_peak{};
  std::array<float, 2> history_reduction{};
};

std::unique_ptr<LimiterProcessor> limiter_new_processor(double sample_rate, uint32_t max_frames);

void process_block(LimiterProcessor& proc, LimiterShared& shared, const clap::Process& process);

// The host's reset: the DSP back to silence. The work buffers, the display
// accumulators and the published history and levels stay.
void limiter_reset(LimiterProcessor& proc);

}  // namespace orvane::limiter
