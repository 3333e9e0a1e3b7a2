// The first two channels of each direction of a process call, for engines
// that work on one or two channels whatever the port layout.
#pragma once

#include <array>
#include <cstdint>

#include "clap/clap.h"

namespace orvane {

// Up to two channels in each direction, taken from the host's ports in port
// and channel order (one stereo port or two mono ports serve alike).
struct HostChannels {
  std::array<const float*, 2> in{};
  std::array<float*, 2> out{};
  uint32_t inputs = 0;
  uint32_t outputs = 0;
};

inline HostChannels host_channels(const clap_process_t* process) {
  HostChannels h;
  for (uint32_t p = 0; p < process->audio_inputs_count && h.inputs < 2; ++p) {
    const clap_audio_buffer_t& b = process->audio_inputs[p];
    for (uint32_t c = 0; c < b.channel_count && h.inputs < 2; ++c) h.in[h.inputs++] = b.data32[c];
  }
  for (uint32_t p = 0; p < process->audio_outputs_count && h.outputs < 2; ++p) {
    const clap_audio_buffer_t& b = process->audio_outputs[p];
    for (uint32_t c = 0; c < b.channel_count && h.outputs < 2; ++c) h.out[h.outputs++] = b.data32[c];
  }
  return h;
}

// As host_channels, but a direction whose first (main) port has no channels
// has none: its further ports are not taken for the main signal.
inline HostChannels host_main_channels(const clap_process_t* process) {
  HostChannels h = host_channels(process);
  if (process->audio_inputs_count == 0 || process->audio_inputs[0].channel_count == 0) h.inputs = 0;
  if (process->audio_outputs_count == 0 || process->audio_outputs[0].channel_count == 0) h.outputs = 0;
  return h;
}

}  // namespace orvane
