#include "plugins/modeler/dsp/history.h"

#include <algorithm>
#include <cstring>

#include "common/dsp/kernels.h"

namespace orvane::modeler {

void HistoryBuffer::init(std::size_t lookback_samples, std::size_t max_block_samples) {
  lookback = lookback_samples;
  max_block = std::max<std::size_t>(max_block_samples, 1);
  samples.assign(max_block * 32 + lookback, 0.0f);
  write_pos = lookback;
}

void HistoryBuffer::clear() {
  std::fill(samples.begin(), samples.end(), 0.0f);
  write_pos = lookback;
}

void HistoryBuffer::push(std::span<const float> block) {
  const std::size_t n = std::min(block.size(), max_block);
  if (write_pos + n >= samples.size()) {
    std::memmove(samples.data(), samples.data() + write_pos - lookback, lookback * sizeof(float));
    write_pos = lookback;
  }
  std::copy_n(block.begin(), n, samples.begin() + static_cast<std::ptrdiff_t>(write_pos));
}

void history_convolve(HistoryBuffer& history, std::span<const float> taps, std::span<const float> in,
                      std::span<float> out, float bias) {
  const std::size_t h = taps.size();
  const std::size_t n = std::min(in.size(), out.size());
  for (std::size_t at = 0; at < n;) {
    const std::size_t piece = std::min(history.max_block, n - at);
    history.push(in.subspan(at, piece));
    const float* base = history.samples.data() + history.write_pos;
    for (std::size_t i = 0; i < piece; ++i) {
      out[at + i] = bias + dsp::dot_product(taps, std::span<const float>(base + i + 1 - h, h));
    }
    history.write_pos += piece;
    at += piece;
  }
}

}  // namespace orvane::modeler
