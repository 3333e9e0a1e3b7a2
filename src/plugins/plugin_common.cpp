#include "plugins/plugin_common.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
const clap_plugin_resource_directory_t kNoResourceFiles = {ignore_directory, collect_nothing, no_files,
                                                           no_file_path};

bool equalizer_gui_disabled() {
  const char* v = std::getenv("ORVANE_EQUALIZER_DISABLE_GUI");
  if (v == nullptr) return false;
  const std::string_view s(v);
  return s == "1" || s == "true" || s == "TRUE" || s == "True";
}

uint32_t usable_ports(const clap_audio_buffer_t* buffers, uint32_t count, uint32_t limit) {
  uint32_t n = 0;
  while (n < count && n < limit && buffers[n].channel_count > 0) ++n;
  return n;
}

float peak_level_db(std::span<const float> samples) {
  const float p = dsp::peak_abs(samples);
  if (!(p > 0.0f)) return -90.0f;
  return std::clamp(20.0f * std::log10(p), -90.0f, 20.0f);
}

}  // namespace orvane
