// The drum sampler's output limiter: one smoothed gain over all output
// channels, computed from each frame's own peak (no lookahead, no latency),
// with 1 ms attack and 10 ms release time constants.
//
// Audio thread only; owned by the processor, no lock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orvane::drums {

struct DrumLimiter {
  // Coefficients for the activation's sample rate; room for `max_frames` gains.
  DrumLimiter(float sample_rate, uint32_t max_frames);

  float threshold = 0.70794576f;  // linear; −3 dB
  float attack = 0.0f;
  float release = 0.0f;
  float gain = 1.0f;  // carried from block to block
  bool enabled = true;
  std::vector<float> gains;  // per-frame gains of the block, preallocated
};

// Limits the present channels in place over `frames` frames. Does nothing
// while disabled or without channels. frames must not exceed max_frames.
void limiter_process(DrumLimiter& limiter, std::span<const std::span<float>> channels, uint32_t frames);

}  // namespace orvane::drums
