#include "plugins/drums/plugin.h"

#include <algorithm>

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::drums {

namespace {

constexpr const char* kFeatures[] = {"instrument", "mono", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.drums", "Orvane Drums", "orvane", "", "", "", "0.1.0", "Drum sampler CLAP plugin", kFeatures,
};
constexpr const char* kInputNames[] = {""};
constexpr const char* kOutputNames[] = {"Stereo Out"};

struct DrumsTraits : SpectrumPlaceholderTraits<DrumsTraits> {
  static constexpr std::string_view key = "drums";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.note_ports = true, .note_name = true, .latency = true, .resource_directory = true};
  static constexpr PortLayout ports{{"stereo", {}, 0, 0}, {"stereo", kOutputNames, 1, 2}};
  static constexpr GuiInfo gui{480, 760, "Orvane Drums", EditorMode::Embedded, false, false, true};
  static constexpr GuiBehaviour gui_behaviour{true, false, false, false};  // its show comes with its editor
  static constexpr BillboardClaim billboard{1, kContentSpectrum, false};
  // The mono block: the sum of the output channels, divided by their number
  // when there is more than one.
  static void mix_to_mono(const clap_audio_buffer_t& out, uint32_t frames, float* mono) {
    std::fill_n(mono, frames, 0.0f);
    uint32_t mixed = 0;
    for (uint32_t ch = 0; ch < out.channel_count; ++ch) {
      const float* src = out.data32[ch];
      if (src == nullptr) continue;
      for (uint32_t i = 0; i < frames; ++i) mono[i] += src[i];
      ++mixed;
    }
    if (mixed > 1) {
      const float scale = static_cast<float>(mixed);
      for (uint32_t i = 0; i < frames; ++i) mono[i] /= scale;
    }
  }

  static const clap_plugin_latency_t* latency_ext() { return &kNoLatency; }
  static const clap_plugin_note_name_t* note_name_ext() { return &kNoNoteNames; }
  static const clap_plugin_resource_directory_t* resource_directory_ext() { return &kNoResourceFiles; }
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<DrumsTraits>::create(host, plugin_id);
}

}  // namespace orvane::drums
