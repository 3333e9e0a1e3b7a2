#include "plugins/wah/plugin.h"

#include "common/framework/effect_traits.h"
#include "plugins/module_info.h"
#include "plugins/wah/editor/editor.h"
#include "plugins/wah/processor.h"

namespace orvane::wah {

namespace {

// It reports no tail.
constexpr SimpleEngine<WahShared, WahProcessor> kEngine{
    new_processor,      process_block,    reset_processor,  param_table,
    format_param_value, parse_param_text, install_wah_editor, "orvane-wah-preset"};

constexpr const char* kFeatures[] = {"audio-effect", "filter", "mono", nullptr};

struct WahTraits : SimpleEffectTraits<WahTraits, kEngine> {
  static constexpr std::string_view key = "wah";
  static constexpr clap_plugin_descriptor_t desc = module_descriptor({
      .id = "com.orvane.wah",
      .name = "Orvane Wah",
      .description = "Mono resonant wah-wah with pedal, LFO and envelope modes",
      .features = kFeatures,
  });
  static constexpr PortLayout ports = main_ports(1);
  static constexpr GuiInfo gui{.width = 420, .height = 420, .title = "Orvane Wah"};
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return WahTraits::descriptor(); }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return WahTraits::create(host, plugin_id);
}

Result<void> save_preset(const ParamStore& store, const std::filesystem::path& path) {
  return WahTraits::save_preset(store, path);
}

Result<void> load_preset(ParamStore& store, const std::filesystem::path& path) {
  return WahTraits::load_preset(store, path);
}

}  // namespace orvane::wah
