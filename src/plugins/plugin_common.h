// What the plug-ins share beyond the framework: the id prefix and the answers of
// extensions whose engines are not built yet.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "clap/clap.h"
#include "common/framework/redraw_slot.h"
#include "clap/process.h"
#include "common/dsp/osc/lfo.h"
#include "common/framework/ports_ext.h"

namespace orvane {

// Every plug-in id is this prefix, a dot and the plug-in key.
inline constexpr std::string_view kPluginIdPrefix = "com.orvane";

// No latency, no note names, no resource files.
extern const clap_plugin_latency_t kNoLatency;
extern const clap_plugin_note_name_t kNoNoteNames;
extern const clap_plugin_resource_directory_t kNoResourceFiles;

// True while ORVANE_EQUALIZER_DISABLE_GUI holds exactly "1", "true", "TRUE" or
// "True"; read at each call.
bool equalizer_gui_disabled();

// How many of a block's ports in one direction a body with one channel per
// port may use: the leading ports that carry channels, at most `limit`. A
// port without channels ends the list, so no channel of it is ever read or
// written (hosts may pass such ports with no channel array at all).
inline uint32_t usable_ports(const clap_audio_buffer_t* buffers, uint32_t count, uint32_t limit = 2) {
  uint32_t n = 0;
  while (n < count && n < limit && buffers[n].channel_count > 0) ++n;
  return n;
}

// The peak level of a buffer for meters: 20 log10 of its largest magnitude
// (NaN samples ignored) within [-90, 20] dB; -90 for silence.
float peak_level_db(std::span<const float> samples);
// The channels of one direction of a process call, gathered across its ports
// in port order (two mono ports and one stereo port both give two), at most
// out.size() of them. Ports without channels give none. Returns how many were
// gathered. The wrapper has checked every channel pointer before the body runs.
uint32_t gather_channels(const clap_audio_buffer_t* ports, uint32_t port_count, std::span<float*> out);

// The audio of one block as a two-channel effect processes it: the input
// channels copied into the effect's scratch channels, every sample that is
// not finite made 0 (a NaN would stay in a delay line or filter for good),
// and the output channels. Reading from the copies serves hosts that process
// in place. Output channels without an input channel are silenced; `channels`
// is how many have both. The scratch channels are sized at activation, and no
// block is longer than activation announced.
struct EffectBlock {
  std::array<const float*, 2> in{};
  std::array<float*, 2> out{};
  uint32_t channels = 0;
  uint32_t frames = 0;
};
EffectBlock effect_block(const clap::Process& process, std::array<std::vector<float>, 2>& scratch);

// Restarts an LFO that modulates continuously: its phase from the start phase
// (key-trigger), its own envelope skipped, so the first value already has the
// full amount.
void restart_modulation_lfo(dsp::Lfo& lfo);

// A gain that moves from its last value to a new one in a straight line over
// a block, so a parameter step does not click.
struct GainGlide {
  float value = 0.0f;
  bool started = false;

  // The first gain of the block and the step per sample to reach `target` at
  // the block's end. The first call starts at the target.
  std::pair<float, float> begin(float target, uint32_t frames);
};

}  // namespace orvane
