#include "plugins/wah/plugin.h"

#include "common/framework/effect_traits.h"
#include "plugins/module_info.h"
#include "plugins/wah/editor/install.h"
#include "plugins/wah/processor.h"

namespace orvane::wah {

// It reports no tail.
inline constexpr SimpleEngine<WahShared, WahProcessor> kEngine{new_processor,      process_block,      reset_processor,
                                                               param_table,        format_param_value, parse_param_text,
                                                               install_wah_editor, "orvane-wah-preset"};

struct WahTraits : SimpleEffectTraits<WahTraits, kEngine> {
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* features[] = {"audio-effect", "filter", "mono", nullptr};
  static constexpr clap_plugin_descriptor_t desc = module_descriptor({
      .id = "com.orvane.wah",
      .name = kPluginTitle,
      .description = "Mono resonant wah-wah with pedal, LFO and envelope modes",
      .features = features,
  });
  static constexpr PortLayout ports = main_ports(1);
  static constexpr GuiInfo gui{.width = 420, .height = 420, .title = kPluginTitle};
};

}  // namespace orvane::wah

template struct orvane::SimpleEffect<orvane::wah::WahTraits>;
