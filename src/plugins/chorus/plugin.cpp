#include "plugins/chorus/plugin.h"

#include "common/framework/effect_traits.h"
#include "plugins/chorus/editor/install.h"
#include "plugins/chorus/processor.h"
#include "plugins/module_info.h"

namespace orvane::chorus {

// The tail is the voices' longest delay at the current depth.
inline constexpr SimpleEngine<ChorusShared, ChorusProcessor> kEngine{
    new_processor,    process_block,         reset_processor,        param_table, format_param_value,
    parse_param_text, install_chorus_editor, "orvane-chorus-preset", tail_samples};

struct ChorusTraits : SimpleEffectTraits<ChorusTraits, kEngine> {
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* features[] = {"audio-effect", "chorus", "stereo", nullptr};
  static constexpr clap_plugin_descriptor_t desc = module_descriptor(
      {.id = "com.orvane.chorus", .name = kPluginTitle, .description = "Stereo chorus", .features = features});
  static constexpr PortLayout ports = main_ports(2);
  static constexpr GuiInfo gui{.width = 420, .height = 300, .title = kPluginTitle};
};

}  // namespace orvane::chorus

template struct orvane::SimpleEffect<orvane::chorus::ChorusTraits>;
