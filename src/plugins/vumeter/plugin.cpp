#include "plugins/vumeter/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::vumeter {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.vumeter", "Orvane VU", "Orvane", "", "Orvane", "Orvane", "0.1.0", "Stereo VU meter for diagnostics", kFeatures,
};
constexpr const char* kInputNames[] = {"Left", "Right"};
constexpr const char* kOutputNames[] = {"Left", "Right"};

struct VumeterTraits : PlaceholderTraits<VumeterTraits> {
  static constexpr std::string_view key = "vumeter";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.params = false, .state = false};
  static constexpr PortLayout ports{{"mono", kInputNames, 2, 1}, {"mono", kOutputNames, 2, 1}};
  static constexpr GuiInfo gui{500, 250, "Orvane VU", EditorMode::ReferenceOnly, false, false, true};
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<VumeterTraits>::create(host, plugin_id);
}

}  // namespace orvane::vumeter
