#include "plugins/stereo/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::stereo {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.stereo", "Orvane Stereo", "Orvane", "", "Orvane", "Orvane", "0.1.0", "Multiband stereo width processor with gain, delay and character sections", kFeatures,
};
constexpr const char* kInputNames[] = {"", ""};
constexpr const char* kOutputNames[] = {"", ""};

struct StereoTraits : PlaceholderTraits<StereoTraits> {
  static constexpr std::string_view key = "stereo";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{{"mono", kInputNames, 2, 1}, {"mono", kOutputNames, 2, 1}};
  static constexpr GuiInfo gui{910, 760, "Orvane Stereo", EditorMode::Embedded, true, true, true};
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<StereoTraits>::create(host, plugin_id);
}

}  // namespace orvane::stereo
