#include "plugins/chorus/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::chorus {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.chorus", "Orvane Chorus", "Orvane", "", "Orvane", "Orvane", "0.1.0", "Stereo chorus", kFeatures,
};
constexpr const char* kInputNames[] = {"in_l", "in_r"};
constexpr const char* kOutputNames[] = {"out_l", "out_r"};

struct ChorusTraits : PlaceholderTraits<ChorusTraits> {
  static constexpr std::string_view key = "chorus";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{{"mono", kInputNames, 2, 1}, {"mono", kOutputNames, 2, 1}};
  static constexpr GuiInfo gui{420, 300, "Orvane Chorus", EditorMode::ReferenceOnly, false, false, true};
  static const clap_plugin_tail_t* tail_ext() { return &FixedTailExtension<960000>::table; }
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<ChorusTraits>::create(host, plugin_id);
}

}  // namespace orvane::chorus
