#include "plugins/modeler/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::modeler {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "distortion", "gate", "mono", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.modeler", "Orvane Modeler", "orvane", "", "orvane", "orvane", "0.1.0", "CLAP Neural Amp Modeler", kFeatures,
};
constexpr const char* kInputNames[] = {""};
constexpr const char* kOutputNames[] = {""};

struct ModelerTraits : PlaceholderTraits<ModelerTraits> {
  static constexpr std::string_view key = "modeler";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.latency = true, .resource_directory = true};
  static constexpr PortLayout ports{{"mono", kInputNames, 1, 1}, {"mono", kOutputNames, 1, 1}};
  static constexpr GuiInfo gui{720, 600, "Orvane Modeler", EditorMode::Embedded, false, false, true};
  static const clap_plugin_latency_t* latency_ext() { return &kNoLatency; }
  static const clap_plugin_resource_directory_t* resource_directory_ext() { return &kNoResourceFiles; }
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<ModelerTraits>::create(host, plugin_id);
}

}  // namespace orvane::modeler
