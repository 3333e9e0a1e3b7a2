#include "plugins/wah/plugin.h"

#include "common/framework/effect_traits.h"
#include "common/framework/ports_ext.h"
#include "common/framework/preset_actions.h"
#include "plugins/plugin_common.h"
#include "plugins/wah/editor/editor.h"
#include "plugins/wah/processor.h"
#include "plugins/module_info.h"

namespace orvane::wah {

namespace {

constexpr std::string_view kPresetFormat = "orvane-wah-preset";

constexpr const char* kFeatures[] = {"audio-effect", "filter", "mono", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.wah",
    .name = "Orvane Wah",
    .description = "Mono resonant wah-wah with pedal, LFO and envelope modes",
    .features = kFeatures,
});

struct WahTraits : EffectTraits<WahShared, WahProcessor, format_param_value, parse_param_text>,
                      SizedEngineCalls<WahShared, WahProcessor, new_processor, process_block> {
  static constexpr std::string_view key = "wah";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static ParamTable params() { return param_table(); }
  static constexpr PortLayout ports = main_ports(1);
  static constexpr GuiInfo gui{.width = 420, .height = 420, .title = "Orvane Wah"};
  // The engine raises the newest editor window's refresh flag.
  static constexpr Hooks hooks{
      .reset = reset_processor,
      .on_editor_opened = install_refresh_flag<&WahShared::redraw>,
  };
};

}  // namespace

Result<void> save_preset(const ParamStore& store, const std::filesystem::path& path) {
  return save_param_preset(store, kPresetFormat, path);
}

Result<void> load_preset(ParamStore& store, const std::filesystem::path& path) {
  return load_param_preset(store, kPresetFormat, path);
}

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<WahTraits, install_wah_editor>(host, plugin_id);
}

}  // namespace orvane::wah
