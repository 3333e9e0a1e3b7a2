#include "plugins/chorus/plugin.h"

#include <array>

#include "common/framework/preset_actions.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::chorus {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.chorus", "Orvane Chorus", "Orvane", "", "Orvane", "Orvane", "0.1.0", "Stereo chorus", kFeatures,
};
constexpr std::array<ParamSpec, 4> kParams = {{
    {"Mod Depth", "Chorus", 0.0, 10.0, 5.0, 0.1, kParamAutomatable, 0},
    {"Mod Rate", "Chorus", 0.1, 5.0, 0.5, 0.01, kParamAutomatable, 1},
    {"Dry/Wet", "Chorus", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, 2},
    {"Voices", "Chorus", 2.0, 16.0, 8.0, 1.0, kParamStepped, 3},
}};

constexpr const char* kInputNames[] = {"in_l", "in_r"};
constexpr const char* kOutputNames[] = {"out_l", "out_r"};

struct ChorusTraits : PlaceholderTraits<ChorusTraits> {
  static constexpr std::string_view key = "chorus";
  static ParamTable params() { return kParams; }
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{{"mono", kInputNames, 2, 1}, {"mono", kOutputNames, 2, 1}};
  static constexpr GuiInfo gui{420, 300, "Orvane Chorus", EditorMode::ReferenceOnly, false, false, true};
  static const clap_plugin_tail_t* tail_ext() { return &FixedTailExtension<960000>::table; }
};

}  // namespace

Result<void> save_preset(const ParamStore& store, const std::filesystem::path& path) {
  return save_param_preset(store, "orvane-chorus-preset", path);
}

Result<void> load_preset(ParamStore& store, const std::filesystem::path& path) {
  return load_param_preset(store, "orvane-chorus-preset", path);
}

ParamTable param_table() { return kParams; }

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<ChorusTraits>::create(host, plugin_id);
}

}  // namespace orvane::chorus
