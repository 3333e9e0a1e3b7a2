#include "plugins/synth/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::synth {

namespace {

constexpr const char* kFeatures[] = {"instrument", "mono", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.synth", "Orvane Synth", "Orvane", "", "", "", "0.1.0", "Polyphonic synthesizer", kFeatures,
};
constexpr const char* kInputNames[] = {""};
constexpr const char* kOutputNames[] = {"Stereo Out"};

struct SynthTraits : SpectrumPlaceholderTraits<SynthTraits> {
  static constexpr std::string_view key = "synth";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.note_ports = true, .resource_directory = true};
  static constexpr PortLayout ports{{"stereo", {}, 0, 0}, {"stereo", kOutputNames, 1, 2}};
  static constexpr GuiInfo gui{1000, 700, "Orvane Synth", EditorMode::Embedded, false, false, true};
  static constexpr BillboardClaim billboard{11, kContentSpectrum, false};
  // The mono block: (left + right) * 0.5 per sample; a single channel as it is.
  static void mix_to_mono(const clap_audio_buffer_t& out, uint32_t frames, float* mono) {
    const float* left = out.channel_count > 0 ? out.data32[0] : nullptr;
    const float* right = out.channel_count > 1 ? out.data32[1] : nullptr;
    for (uint32_t i = 0; i < frames; ++i) {
      const float l = left != nullptr ? left[i] : 0.0f;
      mono[i] = right != nullptr ? (l + right[i]) * 0.5f : l;
    }
  }

  static const clap_plugin_tail_t* tail_ext() { return &FixedTailExtension<32768>::table; }
  static const clap_plugin_resource_directory_t* resource_directory_ext() { return &kNoResourceFiles; }
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<SynthTraits>::create(host, plugin_id);
}

}  // namespace orvane::synth
