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

struct SynthTraits : PlaceholderTraits<SynthTraits> {
  static constexpr std::string_view key = "synth";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.note_ports = true, .resource_directory = true};
  static constexpr PortLayout ports{{"stereo", {}, 0, 0}, {"stereo", kOutputNames, 1, 2}};
  static constexpr GuiInfo gui{1000, 700, "Orvane Synth", EditorMode::Embedded, false, false, true};
  static constexpr bool claims_instance_id = true;
  static const clap_plugin_tail_t* tail_ext() { return &FixedTailExtension<32768>::table; }
  static const clap_plugin_resource_directory_t* resource_directory_ext() { return &kNoResourceFiles; }
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<SynthTraits>::create(host, plugin_id);
}

}  // namespace orvane::synth
