#include "plugins/flanger/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::flanger {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.flanger", "Orvane Flanger", "Orvane", "", "Orvane", "Orvane", "0.1.0", "Stereo flanger with LFO-modulated delay and feedback", kFeatures,
};
constexpr const char* kInputNames[] = {"Stereo In"};
constexpr const char* kOutputNames[] = {"Stereo Out"};

struct FlangerTraits : PlaceholderTraits<FlangerTraits> {
  static constexpr std::string_view key = "flanger";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{{"stereo", kInputNames, 1, 2}, {"stereo", kOutputNames, 1, 2}};
  static constexpr GuiInfo gui{1000, 420, "Orvane Flanger", EditorMode::ReferenceOnly, false, false, true};
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<FlangerTraits>::create(host, plugin_id);
}

}  // namespace orvane::flanger
