#include "common/framework/placeholder.h"

#include <algorithm>
#include <cstring>

namespace orvane {

void pass_audio_through(const clap::Process& process) {
  const uint32_t frames = process.frames_count();
  const clap_process_t* raw = process.raw();
  for (uint32_t port = 0; port < raw->audio_outputs_count; ++port) {
    const clap_audio_buffer_t& out = raw->audio_outputs[port];
    const clap_audio_buffer_t* in = port < raw->audio_inputs_count ? &raw->audio_inputs[port] : nullptr;
    for (uint32_t ch = 0; ch < out.channel_count; ++ch) {
      float* dst = out.data32[ch];
      if (dst == nullptr) continue;
      const float* src = (in != nullptr && ch < in->channel_count) ? in->data32[ch] : nullptr;
      if (src == nullptr) {
        std::fill_n(dst, frames, 0.0f);
      } else if (src != dst) {
        std::memmove(dst, src, frames * sizeof(float));
      }
    }
  }
}

}  // namespace orvane
