#include "plugins/flanger/plugin.h"

#include "common/framework/guarded.h"
#include "common/framework/json_state.h"
#include "common/framework/effect_traits.h"
#include "common/framework/ports_ext.h"
#include "common/framework/preset_actions.h"
#include "plugins/flanger/editor/install.h"
#include "plugins/flanger/processor.h"
#include "common/framework/channel_layout.h"
#include "plugins/plugin_common.h"
#include "plugins/module_info.h"

namespace orvane::flanger {

namespace {

constexpr std::string_view kPresetFormat = "orvane-flanger-preset";

constexpr const char* kFeatures[] = {"audio-effect", "flanger", "stereo", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.flanger",
    .name = kPluginTitle,
    .description = "Stereo flanger with LFO-modulated delay and feedback",
    .features = kFeatures,
});

struct FlangerTraits : EffectTraits<FlangerShared, FlangerProcessor, format_param_value, parse_param_text> {
  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static ParamTable params() { return param_table(); }
  // The port callbacks answer from the channel count; these are not read.
  static constexpr PortLayout ports{};
  // Drawn when something changed: the processor asks for each frame's
  // meters through the editor's refresh flag.
  static constexpr GuiInfo gui{.width = 1000, .height = 420, .title = kPluginTitle};

  static std::unique_ptr<Processor> new_processor(Shared& shared, const ActivateArgs& args) {
    return flanger::new_processor(args.sample_rate, args.max_frames, shared.params.get(kInitialPhase));
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    flanger::process_block(proc, shared, process);
  }
  static const clap_plugin_audio_ports_t* audio_ports();

  // The newest window's refresh flag, raised by the processor after each block.
  static constexpr Hooks hooks{
      .reset = [](Processor& proc) { reset_processor(proc); },
      .after_host_value = [](Shared& shared, uint32_t id,
                             bool changed) { flanger_after_host_value(shared, id, changed); },
      .on_editor_opened = install_refresh_flag<&FlangerShared::redraw>,
      .save_state = [](Shared& shared) { return save_state_json(kPluginKey, "0.1.0", shared.params); },
      .load_state =
          [](Shared& shared, std::span<const uint8_t> bytes) {
            if (!load_state_json(kPluginKey, shared.params, bytes)) return false;
            flanger_after_load(shared);
            return true;
          },
      .audio_ports_ext = audio_ports,
      .tail_ext = [] { return &FixedTailExtension<0>::table; },
  };
};

using Wrapper = PluginWrapper<FlangerTraits>;

AudioPortSet ports_of(const clap_plugin_t* plugin, bool is_input) {
  return main_port_set(Wrapper::instance_of(plugin)->shared->channel_count.load(std::memory_order_relaxed), is_input);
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

const clap_plugin_audio_ports_t* FlangerTraits::audio_ports() { return &kAudioPorts; }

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
  return create_with_editor<FlangerTraits, install_flanger_editor>(host, plugin_id);
}

}  // namespace orvane::flanger
