#include "plugins/delay/plugin.h"

#include "common/framework/channel_layout.h"
#include "common/framework/effect_traits.h"
#include "common/framework/ports_ext.h"
#include "plugins/delay/editor/install.h"
#include "plugins/delay/processor.h"
#include "plugins/delay/shared_state.h"
#include "plugins/plugin_common.h"
#include "plugins/module_info.h"

namespace orvane::delay {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "delay", "mono", "stereo", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.delay",
    .name = kPluginTitle,
    .description = "Delay with times in milliseconds or synced to note values",
    .features = kFeatures,
});

struct DelayTraits : EffectTraits<DelayShared, DelayProcessor, format_param_value, parse_param_text> {
  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  // The port callbacks answer from the channel count; these are not read.
  static constexpr PortLayout ports{};
  static constexpr GuiInfo gui{.width = 540, .height = 340, .title = kPluginTitle};

  static std::unique_ptr<Processor> new_processor(Shared& shared, const ActivateArgs& args) {
    return delay_new_processor(shared, args.sample_rate, args.max_frames);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    delay::process_block(proc, shared, process);
  }
  static ParamTable params() { return delay_param_table(); }
  static const clap_plugin_audio_ports_t* audio_ports();
  static constexpr Hooks hooks{
      .reset = [](Processor& proc) { delay_reset(proc); },
      .after_host_value = [](Shared& shared, uint32_t id, bool) { delay_after_host_value(shared, id); },
      .save_state = [](Shared& shared) { return delay_save_state(shared); },
      .load_state = delay_load_state,
      .audio_ports_ext = audio_ports,
      // Repeats die away within 20 s at 48 kHz for any feedback below one.
      .tail_ext = [] { return &FixedTailExtension<960000>::table; },
  };
};

using Wrapper = PluginWrapper<DelayTraits>;

const clap_plugin_audio_ports_t* DelayTraits::audio_ports() { return &LayoutAudioPortsExtension<Wrapper>::table; }

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<DelayTraits, install_delay_editor>(host, plugin_id);
}

DelayShared& delay_shared_of(const clap_plugin_t* plugin) { return *Wrapper::instance_of(plugin)->shared; }

}  // namespace orvane::delay
