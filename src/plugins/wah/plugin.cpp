#include "plugins/wah/plugin.h"

#include <mutex>

#include "common/framework/plugin_wrapper.h"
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
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.wah", "Orvane Wah", kModuleVendor, "", "", "", kModuleVersion,
    "Mono resonant wah-wah with pedal, LFO and envelope modes", kFeatures,
};

struct WahTraits {
  using Shared = WahShared;
  // The newest editor window's refresh flag, raised by the engine.
  static void on_editor_opened(Shared& shared, const SharedFlag& refresh_flag) { shared.redraw.install(refresh_flag); }
  using Processor = WahProcessor;

  static constexpr std::string_view key = "wah";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static ParamTable params() { return param_table(); }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{main_port_set(1, true), main_port_set(1, false)};
  static constexpr GuiInfo gui{420, 420, "Orvane Wah", false, false, true};

  static std::shared_ptr<Shared> new_shared_state() { return std::make_shared<Shared>(); }
  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return wah::new_processor(args.sample_rate, args.max_frames);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    wah::process_block(proc, shared, process);
  }
  static void reset(Processor& proc) { reset_processor(proc); }
  static std::string format_value(uint32_t id, double v) { return format_param_value(id, v); }
  static std::optional<double> parse_text(uint32_t id, std::string_view text) { return parse_param_text(id, text); }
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
  // The editor's window launcher, installed before any window of ours opens.
  static std::once_flag editor_installed;
  std::call_once(editor_installed, install_wah_editor);
  return PluginWrapper<WahTraits>::create(host, plugin_id);
}

}  // namespace orvane::wah
