#include "plugins/phaser/plugin.h"

#include "common/framework/effect_traits.h"
#include "common/framework/ports_ext.h"
#include "common/framework/preset_actions.h"
#include "plugins/phaser/editor/editor.h"
#include "plugins/phaser/processor.h"
#include "plugins/plugin_common.h"
#include "plugins/module_info.h"

namespace orvane::phaser {

namespace {

constexpr std::string_view kPresetFormat = "orvane-phaser-preset";

constexpr const char* kFeatures[] = {"audio-effect", "phaser", "stereo", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor(
    {.id = "com.orvane.phaser", .name = "Orvane Phaser", .description = "Stereo phaser", .features = kFeatures});

struct PhaserTraits : EffectTraits<PhaserShared, PhaserProcessor, format_param_value, parse_param_text>,
                      SizedEngineCalls<PhaserShared, PhaserProcessor, new_processor, process_block> {
  static constexpr std::string_view key = "phaser";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static ParamTable params() { return param_table(); }
  static constexpr PortLayout ports = main_ports(2);
  static constexpr GuiInfo gui{.width = 420, .height = 340, .title = "Orvane Phaser"};
  // The engine raises the newest editor window's refresh flag.
  static constexpr Hooks hooks{
      .reset = reset_processor,
      .on_editor_opened = install_refresh_flag<&PhaserShared::redraw>,
  };
  // The loop's ring at the current settings.
  static const clap_plugin_tail_t* tail_ext();
};

const clap_plugin_tail_t* PhaserTraits::tail_ext() {
  return &SettingsTailExtension<PluginWrapper<PhaserTraits>, &tail_samples>::table;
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
  return create_with_editor<PhaserTraits, install_phaser_editor>(host, plugin_id);
}

}  // namespace orvane::phaser
