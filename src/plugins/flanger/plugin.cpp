#include "plugins/flanger/plugin.h"

#include <mutex>

#include "common/framework/guarded.h"
#include "common/framework/json_state.h"
#include "common/framework/plugin_wrapper.h"
#include "common/framework/ports_ext.h"
#include "common/framework/preset_actions.h"
#include "plugins/flanger/editor/editor.h"
#include "plugins/flanger/processor.h"
#include "common/framework/channel_layout.h"
#include "plugins/plugin_common.h"
#include "plugins/module_info.h"

namespace orvane::flanger {

namespace {

constexpr std::string_view kKey = "flanger";
constexpr std::string_view kPresetFormat = "orvane-flanger-preset";

constexpr const char* kFeatures[] = {"audio-effect", "flanger", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.flanger", "Orvane Flanger", kModuleVendor, "", "", "", kModuleVersion,
    "Stereo flanger with LFO-modulated delay and feedback", kFeatures,
};

struct FlangerTraits {
  using Shared = FlangerShared;
  using Processor = FlangerProcessor;

  static constexpr std::string_view key = kKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static ParamTable params() { return param_table(); }
  static constexpr Extensions extensions{};
  // The port callbacks answer from the channel count; these are not read.
  static constexpr PortLayout ports{};
  // Drawn when something changed: the processor asks for each frame's
  // meters through the editor's refresh flag.
  static constexpr GuiInfo gui{1000, 420, "Orvane Flanger", false, false, true};
  static const clap_plugin_tail_t* tail_ext() { return &FixedTailExtension<0>::table; }

  static std::shared_ptr<Shared> new_shared_state() { return std::make_shared<Shared>(); }
  static std::unique_ptr<Processor> new_processor(Shared& shared, const ActivateArgs& args) {
    return flanger::new_processor(args.sample_rate, args.max_frames, shared.params.get(kInitialPhase));
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    flanger::process_block(proc, shared, process);
  }
  static void reset(Processor& proc) { reset_processor(proc); }
  static void after_host_value(Shared& shared, uint32_t id, bool changed) {
    flanger_after_host_value(shared, id, changed);
  }
  static std::string format_value(uint32_t id, double v) { return format_param_value(id, v); }
  static std::optional<double> parse_text(uint32_t id, std::string_view text) { return parse_param_text(id, text); }
  static std::string save_state(Shared& shared) { return save_state_json(kKey, "0.1.0", shared.params); }
  static bool load_state(Shared& shared, std::span<const uint8_t> bytes) {
    if (!load_state_json(kKey, shared.params, bytes)) return false;
    flanger_after_load(shared);
    return true;
  }
  static const clap_plugin_audio_ports_t* audio_ports_ext();
  // The newest window's refresh flag, raised by the processor after each block.
  static void on_editor_opened(Shared& shared, const SharedFlag& refresh_flag) { shared.redraw.install(refresh_flag); }
};

using Wrapper = PluginWrapper<FlangerTraits>;

AudioPortSet ports_of(const clap_plugin_t* plugin, bool is_input) {
  return main_port_set(Wrapper::instance_of(plugin)->shared->channel_count.load(std::memory_order_relaxed),
                                is_input);
}

uint32_t ports_count(const clap_plugin_t* plugin, bool is_input) {
  if (plugin == nullptr) return 0;
  return ports_of(plugin, is_input).count;
}

bool ports_get(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info) {
  if (plugin == nullptr) return false;
  return fill_audio_port_info(ports_of(plugin, is_input), index, info);
}

constexpr clap_plugin_audio_ports_t kAudioPorts = {guarded<ports_count>, guarded<ports_get>};

const clap_plugin_audio_ports_t* FlangerTraits::audio_ports_ext() { return &kAudioPorts; }

}  // namespace

Result<void> save_preset(const FlangerShared& shared, const std::filesystem::path& path) {
  return save_param_preset(shared.params, kPresetFormat, path);
}

Result<void> load_preset(FlangerShared& shared, const std::filesystem::path& path) {
  Result<void> loaded = load_param_preset(shared.params, kPresetFormat, path);
  if (loaded) flanger_after_load(shared);
  return loaded;
}

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  // The editor's window launcher, installed before any window of ours opens.
  static std::once_flag editor_installed;
  std::call_once(editor_installed, install_flanger_editor);
  return Wrapper::create(host, plugin_id);
}

}  // namespace orvane::flanger
