#include "plugins/delay/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::delay {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "mono", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.delay", "Orvane Delay", "Orvane", "", "Orvane", "Orvane", "0.1.0", "CLAP delay with ms/note sync", kFeatures,
};
constexpr const char* kInputNames[] = {"Stereo In"};
constexpr const char* kOutputNames[] = {"Stereo Out"};

struct DelayTraits : PlaceholderTraits<DelayTraits> {
  static constexpr std::string_view key = "delay";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{{"stereo", kInputNames, 1, 2}, {"stereo", kOutputNames, 1, 2}};
  static constexpr GuiInfo gui{540, 340, "Orvane Delay", EditorMode::Embedded, false, true, true};
  static const clap_plugin_tail_t* tail_ext() { return &FixedTailExtension<960000>::table; }
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<DelayTraits>::create(host, plugin_id);
}

}  // namespace orvane::delay
