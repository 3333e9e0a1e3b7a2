#include "plugins/deesser/plugin.h"

#include <mutex>

#include "common/framework/plugin_wrapper.h"
#include "common/framework/preset_actions.h"
#include "common/framework/value_text.h"
#include "plugins/deesser/editor/editor.h"
#include "plugins/deesser/params.h"
#include "plugins/deesser/processor.h"
#include "plugins/deesser/shared_state.h"
#include "plugins/module_info.h"

namespace orvane::deesser {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "de-esser", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.deesser", "Orvane DeEsser", kModuleVendor, "", "", "", kModuleVersion,
    "Sibilance reduction processor", kFeatures,
};
constexpr std::string_view kPresetFormat = "orvane-deesser-preset";

struct DeesserTraits {
  using Shared = DeesserShared;
  using Processor = DeesserProcessor;
  // The newest editor window's refresh flag, raised after every block.
  static void on_editor_opened(Shared& shared, const SharedFlag& refresh_flag) { shared.redraw_flag.install(refresh_flag); }

  static constexpr std::string_view key = "deesser";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{main_port_set(2, true), main_port_set(2, false)};
  static constexpr GuiInfo gui{560, 320, "Orvane DeEsser", false, true, true};

  static std::shared_ptr<Shared> new_shared_state() { return std::make_shared<Shared>(); }
  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return deesser_new_processor(args.sample_rate, args.max_frames);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    deesser::process_block(proc, shared.params, process);
    shared.redraw_flag.raise();
  }
  static void reset(Processor& proc) { deesser_reset(proc); }
  static ParamTable params() { return deesser_param_table(); }
  static std::string format_value(uint32_t id, double v) { return format_param_value(id, v); }
  static std::optional<double> parse_text(uint32_t id, std::string_view text) { return parse_param_text(id, text); }
};

}  // namespace

std::string format_param_value(uint32_t, double v) { return format_fixed(v, 2); }

std::optional<double> parse_param_text(uint32_t, std::string_view text) { return parse_decimal(text, false); }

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
  // The editor's window launcher, installed before any window of ours opens.
  static std::once_flag editor_installed;
  std::call_once(editor_installed, install_deesser_editor);
  return PluginWrapper<DeesserTraits>::create(host, plugin_id);
}

}  // namespace orvane::deesser
