#include "plugins/chorus/plugin.h"

#include <mutex>

#include "common/framework/plugin_wrapper.h"
#include "common/framework/ports_ext.h"
#include "common/framework/preset_actions.h"
#include "plugins/chorus/editor/editor.h"
#include "plugins/chorus/processor.h"
#include "plugins/plugin_common.h"
#include "plugins/module_info.h"

namespace orvane::chorus {

namespace {

constexpr std::string_view kPresetFormat = "orvane-chorus-preset";

constexpr const char* kFeatures[] = {"audio-effect", "chorus", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.chorus", "Orvane Chorus", kModuleVendor, "", "", "", kModuleVersion,
    "Stereo chorus", kFeatures,
};


struct ChorusTraits {
  using Shared = ChorusShared;
  // The newest editor window's refresh flag, raised by the engine.
  static void on_editor_opened(Shared& shared, const SharedFlag& refresh_flag) { shared.redraw.install(refresh_flag); }
  using Processor = ChorusProcessor;

  static constexpr std::string_view key = "chorus";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static ParamTable params() { return param_table(); }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{main_port_set(2, true), main_port_set(2, false)};
  static constexpr GuiInfo gui{420, 300, "Orvane Chorus", false, false, true};
  // The voices' longest delay at the current depth.
  static const clap_plugin_tail_t* tail_ext();

  static std::shared_ptr<Shared> new_shared_state() { return std::make_shared<Shared>(); }
  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return chorus::new_processor(args.sample_rate, args.max_frames);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    chorus::process_block(proc, shared, process);
  }
  static void reset(Processor& proc) { reset_processor(proc); }
  static std::string format_value(uint32_t id, double v) { return format_param_value(id, v); }
  static std::optional<double> parse_text(uint32_t id, std::string_view text) { return parse_param_text(id, text); }
};

const clap_plugin_tail_t* ChorusTraits::tail_ext() {
  return &SettingsTailExtension<PluginWrapper<ChorusTraits>, &tail_samples>::table;
}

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
  std::call_once(editor_installed, install_chorus_editor);
  return PluginWrapper<ChorusTraits>::create(host, plugin_id);
}

}  // namespace orvane::chorus
