#include "plugins/stereo/plugin.h"

#include <mutex>

#include "common/framework/plugin_wrapper.h"
#include "plugins/plugin_common.h"
#include "plugins/stereo/editor/editor.h"
#include "plugins/stereo/processor.h"
#include "plugins/stereo/shared_state.h"
#include "plugins/module_info.h"

namespace orvane::stereo {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "utility", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.stereo", "Orvane Stereo", kModuleVendor, "", "", "", kModuleVersion,
    "Multiband stereo width processor with gain, delay and character sections", kFeatures,
};

struct StereoTraits {
  using Shared = StereoShared;
  using Processor = StereoProcessor;

  static constexpr std::string_view key = "stereo";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{main_port_set(2, true), main_port_set(2, false)};
  static constexpr GuiInfo gui{910, 760, "Orvane Stereo", false, true, true};

  static std::shared_ptr<Shared> new_shared_state() { return std::make_shared<Shared>(); }
  static std::unique_ptr<Processor> new_processor(Shared& shared, const ActivateArgs& args) {
    return stereo_new_processor(shared, args.sample_rate, args.max_frames);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    stereo::process_block(proc, shared, process);
  }
  static void reset(Processor& proc) { reset_processor(proc); }
  static ParamTable params() { return stereo_param_table(); }
  static std::string format_value(uint32_t id, double v) { return format_param_value(id, v); }
  static std::optional<double> parse_text(uint32_t id, std::string_view text) { return parse_param_text(id, text); }
  static std::string save_state(Shared& shared) { return stereo_save_state(shared); }
  static bool load_state(Shared& shared, std::span<const uint8_t> bytes) { return stereo_load_state(shared, bytes); }
  // The newest window's flag, raised after every processed block.
  static void on_editor_opened(Shared& shared, const SharedFlag& refresh_flag) {
    std::lock_guard<std::mutex> lock(shared.redraw_lock);
    shared.redraw_flag = refresh_flag;
  }
};

using Wrapper = PluginWrapper<StereoTraits>;

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  // The editor's window launcher, installed before any window of ours opens.
  static std::once_flag editor_installed;
  std::call_once(editor_installed, install_stereo_editor);
  return Wrapper::create(host, plugin_id);
}

StereoShared& stereo_shared_of(const clap_plugin_t* plugin) { return *Wrapper::instance_of(plugin)->shared; }

}  // namespace orvane::stereo
