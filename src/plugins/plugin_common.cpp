#include "plugins/plugin_common.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "common/dsp/kernels.h"

#include "common/dsp/kernels.h"

namespace orvane {

namespace {
uint32_t zero_latency(const clap_plugin_t*) { return 0; }
uint32_t no_note_names(const clap_plugin_t*) { return 0; }
bool no_note_name(const clap_plugin_t*, uint32_t, clap_note_name_t*) { return false; }
void ignore_directory(const clap_plugin_t*, const char*, bool) {}
void collect_nothing(const clap_plugin_t*, bool) {}
uint32_t no_files(const clap_plugin_t*) { return 0; }
int32_t no_file_path(const clap_plugin_t*, uint32_t, char*, uint32_t) { return -1; }
}  // namespace

const clap_plugin_latency_t kNoLatency = {zero_latency};
const clap_plugin_note_name_t kNoNoteNames = {no_note_names, no_note_name};
const clap_plugin_resource_directory_t kNoResourceFiles = {ignore_directory, collect_nothing, no_files, no_file_path};

bool equalizer_gui_disabled() {
  const char* v = std::getenv("ORVANE_EQUALIZER_DISABLE_GUI");
  if (v == nullptr) return false;
  const std::string_view s(v);
  return s == "1" || s == "true" || s == "TRUE" || s == "True";
}

float peak_level_db(std::span<const float> samples) {
  const float p = dsp::peak_abs(samples);
  if (!(p > 0.0f)) return -90.0f;
  return std::clamp(20.0f * std::log10(p), -90.0f, 20.0f);
}

uint32_t gather_channels(const clap_audio_buffer_t* ports, uint32_t port_count, std::span<float*> out) {
  uint32_t n = 0;
  if (ports == nullptr) return 0;
  for (uint32_t p = 0; p < port_count && n < out.size(); ++p) {
    const clap_audio_buffer_t& port = ports[p];
    for (uint32_t c = 0; c < port.channel_count && n < out.size(); ++c) out[n++] = port.data32[c];
  }
  return n;
}

EffectBlock effect_block(const clap::Process& process, std::array<std::vector<float>, 2>& scratch) {
  const clap_process_t* raw = process.raw();
  EffectBlock block;
  block.frames = raw->frames_count;
  std::array<float*, 2> in{};
  const uint32_t inputs = gather_channels(raw->audio_inputs, raw->audio_inputs_count, in);
  const uint32_t outputs = gather_channels(raw->audio_outputs, raw->audio_outputs_count, block.out);
  block.channels = std::min(inputs, outputs);
  for (uint32_t c = 0; c < block.channels; ++c) {
    std::vector<float>& copy = scratch[c];
    std::copy_n(in[c], block.frames, copy.data());
    dsp::sanitize_buffer({copy.data(), block.frames});
    block.in[c] = copy.data();
  }
  for (uint32_t c = block.channels; c < outputs; ++c) std::fill_n(block.out[c], block.frames, 0.0f);
  return block;
}

void restart_modulation_lfo(dsp::Lfo& lfo) {
  lfo.trigger = dsp::LfoTrigger::KeyTrigger;
  dsp::lfo_reset(lfo);
  lfo.env_stage = dsp::LfoEnvStage::Sustain;
  lfo.gate = true;
}

std::pair<float, float> GainGlide::begin(float target, uint32_t frames) {
  if (!started || frames == 0) {
    started = true;
    value = target;
  }
  const float start = value;
  value = target;
  return {start, frames == 0 ? 0.0f : (target - start) / static_cast<float>(frames)};
}

}  // namespace orvane
