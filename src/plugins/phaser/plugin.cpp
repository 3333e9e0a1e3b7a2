#include "plugins/phaser/plugin.h"

#include "common/framework/effect_traits.h"
#include "plugins/module_info.h"
#include "plugins/phaser/editor/install.h"
#include "plugins/phaser/processor.h"

namespace orvane::phaser {

// The tail is the loop's ring at the current settings.
inline constexpr SimpleEngine<PhaserShared, PhaserProcessor> kEngine{
    new_processor,    process_block,         reset_processor,        param_table, format_param_value,
    parse_param_text, install_phaser_editor, "orvane-phaser-preset", tail_samples};

struct PhaserTraits : SimpleEffectTraits<PhaserTraits, kEngine> {
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* features[] = {"audio-effect", "phaser", "stereo", nullptr};
  static constexpr clap_plugin_descriptor_t desc = module_descriptor(
      {.id = "com.orvane.phaser", .name = kPluginTitle, .description = "Stereo phaser", .features = features});
  static constexpr PortLayout ports = main_ports(2);
  static constexpr GuiInfo gui{.width = 420, .height = 340, .title = kPluginTitle};
};

}  // namespace orvane::phaser

template struct orvane::SimpleEffect<orvane::phaser::PhaserTraits>;
