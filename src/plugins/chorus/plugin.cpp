#include "plugins/chorus/plugin.h"

#include "common/framework/effect_traits.h"
#include "common/framework/ports_ext.h"
#include "common/framework/preset_actions.h"
#include "plugins/chorus/editor/editor.h"
#include "plugins/chorus/processor.h"
#include "plugins/plugin_common.h"
#include "plugins/module_info.h"

namespace orvane::chorus {

namespace {

constexpr std::string_view kPresetFormat = "orvane-chorus-preset";

constexpr const char* kFeatures[] = {"audio-effect", "chorus", "stereo", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor(
    {.id = "com.orvane.chorus", .name = "Orvane Chorus", .description = "Stereo chorus", .features = kFeatures});

struct ChorusTraits : EffectTraits<ChorusShared, ChorusProcessor, format_param_value, parse_param_text>,
                      SizedEngineCalls<ChorusShared, ChorusProcessor, new_processor, process_block> {
  static constexpr std::string_view key = "chorus";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static ParamTable params() { return param_table(); }
  static constexpr PortLayout ports = main_ports(2);
  static constexpr GuiInfo gui{.width = 420, .height = 300, .title = "Orvane Chorus"};
  // The engine raises the newest editor window's refresh flag.
  static constexpr Hooks hooks{
      .reset = reset_processor,
      .on_editor_opened = install_refresh_flag<&ChorusShared::redraw>,
  };
  // The voices' longest delay at the current depth.
  static const clap_plugin_tail_t* tail_ext();
};

const clap_plugin_tail_t* ChorusTraits::tail_ext() {
  return &SettingsTailExtension<PluginWrapper<ChorusTraits>, &tail_samples>::table;
}

}  // namespace

Result<void> save_preset(const ParamStore& store, const std::filesystem::path& path) {
  return save_param_preset(store, kPresetFormat, path);
}

Result<void> load_preset(ParamStore& store, const std::filesystem::path& path) {
  return load_param_preset(store, kPresetFormat, path);
}

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<ChorusTraits, install_chorus_editor>(host, plugin_id);
}

}  // namespace orvane::chorus
