#include "plugins/sampler/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::sampler {

namespace {

constexpr const char* kFeatures[] = {"instrument", "mono", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.sampler", "Orvane Sampler", "Orvane", "", "", "", "0.1.0", "Polyphonic sample player", kFeatures,
};
constexpr const char* kInputNames[] = {""};
constexpr const char* kOutputNames[] = {"Stereo Out"};

struct SamplerTraits : PlaceholderTraits<SamplerTraits> {
  static constexpr std::string_view key = "sampler";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.note_ports = true, .note_name = true, .tail = false, .resource_directory = true};
  static constexpr PortLayout ports{{"stereo", {}, 0, 0}, {"stereo", kOutputNames, 1, 2}};
  static constexpr GuiInfo gui{1100, 790, "Orvane Sampler", EditorMode::Embedded, false, false, true};
  // Its floating show comes with its editor; set_parent keeps an open window.
  static constexpr GuiBehaviour gui_behaviour{true, false, true, false};
  static const clap_plugin_note_name_t* note_name_ext() { return &kNoNoteNames; }
  static const clap_plugin_resource_directory_t* resource_directory_ext() { return &kNoResourceFiles; }
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<SamplerTraits>::create(host, plugin_id);
}

}  // namespace orvane::sampler
