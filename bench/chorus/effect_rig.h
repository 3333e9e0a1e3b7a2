// A process call for the modulation effects' benchmarks: one or two mono
// ports of noise in and out at 48 kHz, handed to a process body as a host
// would, with the host's floating-point mode.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "clap/process.h"

namespace orvane::bench {

inline constexpr double kEffectRate = 48000.0;

struct EffectRig {
  uint32_t frames;
  uint32_t channels;
  std::array<std::vector<float>, 2> in;
  std::array<std::vector<float>, 2> out;
  std::array<float*, 2> in_ptr{};
  std::array<float*, 2> out_ptr{};
  std::array<clap_audio_buffer_t, 2> ins{};
  std::array<clap_audio_buffer_t, 2> outs{};
  clap_process_t raw{};

  EffectRig(uint32_t block_frames, uint32_t channel_count) : frames(block_frames), channels(channel_count) {
    std::mt19937 rng(5);
    std::normal_distribution<float> d(0.0f, 0.1f);
    for (uint32_t c = 0; c < 2; ++c) {
      in[c].resize(frames);
      for (float& x : in[c]) x = d(rng);
      out[c].assign(frames, 0.0f);
      in_ptr[c] = in[c].data();
      out_ptr[c] = out[c].data();
      ins[c] = {&in_ptr[c], nullptr, 1, 0, 0};
      outs[c] = {&out_ptr[c], nullptr, 1, 0, 0};
    }
    raw.frames_count = frames;
    raw.audio_inputs = ins.data();
    raw.audio_inputs_count = channels;
    raw.audio_outputs = outs.data();
    raw.audio_outputs_count = channels;
  }

  clap::Process process() const { return clap::Process(&raw); }
};

}  // namespace orvane::bench
