#include "plugins/random/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::random {

namespace {

constexpr const char* kFeatures[] = {"instrument", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.random", "Orvane Random", "Orvane", "", "", "", "0.1.0", "Random pitches for singing practice", kFeatures,
};
constexpr const char* kInputNames[] = {""};
constexpr const char* kOutputNames[] = {"Stereo Out"};

struct RandomTraits : PlaceholderTraits<RandomTraits> {
  static constexpr std::string_view key = "random";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.note_ports = true};
  static constexpr PortLayout ports{{"stereo", {}, 0, 0}, {"stereo", kOutputNames, 1, 2}};
  static constexpr GuiInfo gui{460, 280, "Orvane Random", EditorMode::Embedded, true, false, true};
  static constexpr ParamRule param_rule = ParamRule::WholeNumbers;
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<RandomTraits>::create(host, plugin_id);
}

}  // namespace orvane::random
