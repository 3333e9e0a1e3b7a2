#include "plugins/deesser/plugin.h"

#include "common/framework/effect_traits.h"
#include "common/framework/param_text.h"
#include "common/framework/preset_actions.h"
#include "common/framework/value_text.h"
#include "plugins/deesser/editor/install.h"
#include "plugins/deesser/params.h"
#include "plugins/deesser/processor.h"
#include "plugins/deesser/shared_state.h"
#include "plugins/module_info.h"

namespace orvane::deesser {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "de-esser", "stereo", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.deesser",
    .name = kPluginTitle,
    .description = "Sibilance reduction processor",
    .features = kFeatures,
});
constexpr std::string_view kPresetFormat = "orvane-deesser-preset";

struct DeesserTraits : EffectTraits<DeesserShared, DeesserProcessor, format_param_value, parse_param_text> {
  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr PortLayout ports = main_ports(2);
  static constexpr GuiInfo gui{.width = 560, .height = 320, .title = kPluginTitle};

  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return deesser_new_processor(args.sample_rate, args.max_frames);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    deesser::process_block(proc, shared.params, process);
  }
  static ParamTable params() { return deesser_param_table(); }

  // The newest editor window's refresh flag (parameters only: no block raises it).
  static constexpr Hooks hooks{
      .reset = [](Processor& proc) { deesser_reset(proc); },
      .on_editor_opened = install_refresh_flag<&DeesserShared::redraw_flag>,
  };
};

}  // namespace

std::string format_param_value(uint32_t id, double v) { return table_value_text(deesser_param_table(), id, v); }

// Monitor by its names; the numbers exactly as typed, white space refused.
std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  if (id == kMonitor) return table_text_value(deesser_param_table(), id, text);
  return parse_decimal(text, false);
}

Result<void> save_preset(const ParamStore& store, const std::filesystem::path& path) {
  return save_param_preset(store, kPresetFormat, path);
}

Result<void> load_preset(ParamStore& store, const std::filesystem::path& path) {
  return load_param_preset(store, kPresetFormat, path);
}

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

DeesserShared& deesser_shared_of(const clap_plugin_t* plugin) {
  return *PluginWrapper<DeesserTraits>::instance_of(plugin)->shared;
}

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<DeesserTraits, install_deesser_editor>(host, plugin_id);
}

}  // namespace orvane::deesser
