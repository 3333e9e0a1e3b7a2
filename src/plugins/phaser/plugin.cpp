#include "plugins/phaser/plugin.h"

#include "common/framework/effect_traits.h"
#include "plugins/phaser/editor/editor.h"
#include "plugins/phaser/processor.h"
#include "plugins/module_info.h"

namespace orvane::phaser {

namespace {

// The tail is the loop's ring at the current settings.
constexpr SimpleEngine<PhaserShared, PhaserProcessor> kEngine{
    new_processor,      process_block,         reset_processor, param_table,
    format_param_value, parse_param_text,      install_phaser_editor,
    "orvane-phaser-preset", tail_samples};

constexpr const char* kFeatures[] = {"audio-effect", "phaser", "stereo", nullptr};

struct PhaserTraits : SimpleEffectTraits<PhaserTraits, kEngine> {
  static constexpr std::string_view key = "phaser";
  static constexpr clap_plugin_descriptor_t desc = module_descriptor(
      {.id = "com.orvane.phaser", .name = "Orvane Phaser", .description = "Stereo phaser", .features = kFeatures});
  static constexpr PortLayout ports = main_ports(2);
  static constexpr GuiInfo gui{.width = 420, .height = 340, .title = "Orvane Phaser"};
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return PhaserTraits::descriptor(); }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PhaserTraits::create(host, plugin_id);
}

Result<void> save_preset(const ParamStore& store, const std::filesystem::path& path) {
  return PhaserTraits::save_preset(store, path);
}

Result<void> load_preset(ParamStore& store, const std::filesystem::path& path) {
  return PhaserTraits::load_preset(store, path);
}

}  // namespace orvane::phaser
