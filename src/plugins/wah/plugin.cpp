#include "plugins/wah/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::wah {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "mono", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.wah", "Orvane Wah", "Orvane", "", "Orvane", "Orvane", "0.1.0", "Resonant wah-wah with pedal, LFO and envelope modes", kFeatures,
};
constexpr const char* kInputNames[] = {"Left"};
constexpr const char* kOutputNames[] = {"Left"};

struct WahTraits : PlaceholderTraits<WahTraits> {
  static constexpr std::string_view key = "wah";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{{"mono", kInputNames, 1, 1}, {"mono", kOutputNames, 1, 1}};
  static constexpr GuiInfo gui{420, 420, "Orvane Wah", EditorMode::ReferenceOnly, false, false, true};
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<WahTraits>::create(host, plugin_id);
}

}  // namespace orvane::wah
