// Bounds-checked view of one host audio port for the length of one process call.
#pragma once

#include <cstdint>
#include <span>

#include "clap/clap.h"
#include "common/base/fatal.h"

namespace orvane::clap {

class AudioBuffer {
 public:
  AudioBuffer(const clap_audio_buffer_t* buffer, uint32_t frames) : buffer_(buffer), frames_(frames) {}

  uint32_t channel_count() const { return checked().channel_count; }

  // Read-only samples of one channel; the length is the block's frame count.
  std::span<const float> channel(uint32_t index) const { return {channel_ptr(index), frames_}; }

  // Writable samples of one channel (output ports).
  std::span<float> channel_mut(uint32_t index) const { return {channel_ptr(index), frames_}; }

 private:
  const clap_audio_buffer_t& checked() const {
    if (buffer_ == nullptr) fatal("audio buffer is missing");
    return *buffer_;
  }
  float* channel_ptr(uint32_t index) const {
    const clap_audio_buffer_t& b = checked();
    if (index >= b.channel_count) fatal("channel number must be less that the number of available channels");
    return b.data32[index];
  }

  const clap_audio_buffer_t* buffer_;
  uint32_t frames_;
};

}  // namespace orvane::clap
