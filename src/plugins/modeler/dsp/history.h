// A linear sample history with look-back: every window of the newest samples
// is one contiguous run of memory, so a convolution reads it with one dot
// product. The buffer is sized once for blocks of at most `max_block` samples
// (32 of them plus the look-back); it compacts (moves the look-back to the
// front) when the next block would not fit, and never grows.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace orvane::modeler {

struct HistoryBuffer {
  std::vector<float> samples;
  std::size_t lookback = 0;
  std::size_t write_pos = 0;
  std::size_t max_block = 0;

  // Zeroed history for `lookback` samples of look-back and blocks of up to
  // `max_block` samples (at least 1).
  void init(std::size_t lookback_samples, std::size_t max_block_samples);
  void clear();
  // Writes the block (at most max_block samples) at write_pos, compacting
  // first when it would not fit. write_pos is not advanced.
  void push(std::span<const float> block);
};

// out[i] = dot(taps, the taps.size() history samples ending at input i), for
// any input length: the input goes through the history in pieces of at most
// its max_block. Taps are stored oldest first (the last weighs the newest
// sample). `out` may alias `in`.
void history_convolve(HistoryBuffer& history, std::span<const float> taps, std::span<const float> in,
                      std::span<float> out, float bias);

}  // namespace orvane::modeler
