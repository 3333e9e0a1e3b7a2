#include "plugins/drums/limiter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/dsp/kernels.h"

namespace orvane::drums {

DrumLimiter::DrumLimiter(float sample_rate, uint32_t max_frames)
    : attack(1.0f - std::exp(-1000.0f / sample_rate)),
      release(1.0f - std::exp(-1000.0f / (10.0f * sample_rate))),
      gains(max_frames, 1.0f) {}

void limiter_process(DrumLimiter& l, std::span<const std::span<float>> channels, uint32_t frames) {
  if (channels.empty() || !l.enabled) return;
  frames = std::min<uint32_t>(frames, static_cast<uint32_t>(l.gains.size()));
  for (uint32_t i = 0; i < frames; ++i) {
    float peak = 0.0f;
    for (const std::span<float>& ch : channels)
      if (i < ch.size()) peak = std::max(peak, std::fabs(ch[i]));
    const float target = peak > l.threshold ? l.threshold / peak : 1.0f;
    const float coefficient = target < l.gain ? l.attack : l.release;
    l.gain = l.gain + (target - l.gain) * coefficient;
    l.gains[i] = l.gain;
  }
  for (const std::span<float>& ch : channels) {
    const std::size_t n = std::min<std::size_t>(ch.size(), frames);
    dsp::multiply_buffers(ch.first(n), std::span<const float>(l.gains.data(), n));
  }
}

}  // namespace orvane::drums
