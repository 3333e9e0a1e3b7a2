#include "plugins/chorus/plugin.h"

#include "common/framework/effect_traits.h"
#include "plugins/chorus/editor/editor.h"
#include "plugins/chorus/processor.h"
#include "plugins/module_info.h"

namespace orvane::chorus {

namespace {

// The tail is the voices' longest delay at the current depth.
constexpr SimpleEngine<ChorusShared, ChorusProcessor> kEngine{
    new_processor,      process_block,         reset_processor, param_table,
    format_param_value, parse_param_text,      install_chorus_editor,
    "orvane-chorus-preset", tail_samples};

constexpr const char* kFeatures[] = {"audio-effect", "chorus", "stereo", nullptr};

struct ChorusTraits : SimpleEffectTraits<ChorusTraits, kEngine> {
  static constexpr std::string_view key = "chorus";
  static constexpr clap_plugin_descriptor_t desc = module_descriptor(
      {.id = "com.orvane.chorus", .name = "Orvane Chorus", .description = "Stereo chorus", .features = kFeatures});
  static constexpr PortLayout ports = main_ports(2);
  static constexpr GuiInfo gui{.width = 420, .height = 300, .title = "Orvane Chorus"};
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return ChorusTraits::descriptor(); }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return ChorusTraits::create(host, plugin_id);
}

Result<void> save_preset(const ParamStore& store, const std::filesystem::path& path) {
  return ChorusTraits::save_preset(store, path);
}

Result<void> load_preset(ParamStore& store, const std::filesystem::path& path) {
  return ChorusTraits::load_preset(store, path);
}

}  // namespace orvane::chorus
