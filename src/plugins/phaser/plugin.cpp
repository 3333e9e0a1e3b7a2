#include "plugins/phaser/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::phaser {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.phaser", "Orvane Phaser", "Orvane", "", "Orvane", "Orvane", "0.1.0", "Stereo phaser", kFeatures,
};
constexpr const char* kInputNames[] = {"in_l", "in_r"};
constexpr const char* kOutputNames[] = {"in_l", "in_r"};

struct PhaserTraits : PlaceholderTraits<PhaserTraits> {
  static constexpr std::string_view key = "phaser";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{{"mono", kInputNames, 2, 1}, {"mono", kOutputNames, 2, 1}};
  static constexpr GuiInfo gui{420, 340, "Orvane Phaser", EditorMode::ReferenceOnly, false, false, true};
  static const clap_plugin_tail_t* tail_ext() { return &FixedTailExtension<960000>::table; }
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<PhaserTraits>::create(host, plugin_id);
}

}  // namespace orvane::phaser
