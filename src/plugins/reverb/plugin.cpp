#include "plugins/reverb/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::reverb {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "mono", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.reverb", "Orvane Reverb", "Orvane", "", "Orvane", "Orvane", "0.1.0", "Modulated feedback-delay reverb with 22 modes", kFeatures,
};
constexpr const char* kInputNames[] = {"Stereo In"};
constexpr const char* kOutputNames[] = {"Stereo Out"};

struct ReverbTraits : PlaceholderTraits<ReverbTraits> {
  static constexpr std::string_view key = "reverb";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{{"stereo", kInputNames, 1, 2}, {"stereo", kOutputNames, 1, 2}};
  static constexpr GuiInfo gui{900, 570, "Orvane Reverb", EditorMode::Embedded, false, true, true};
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<ReverbTraits>::create(host, plugin_id);
}

}  // namespace orvane::reverb
