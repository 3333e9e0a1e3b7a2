#include "plugins/limiter/plugin.h"

#include "common/framework/channel_layout.h"
#include "common/framework/guarded.h"
#include "common/framework/effect_traits.h"
#include "plugins/limiter/editor/install.h"
#include "plugins/limiter/processor.h"
#include "plugins/limiter/shared_state.h"
#include "plugins/module_info.h"

namespace orvane::limiter {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "limiter", "mono", "stereo", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.limiter",
    .name = kPluginTitle,
    .description = "Lookahead peak limiter",
    .features = kFeatures,
});

struct LimiterTraits : EffectTraits<LimiterShared, LimiterProcessor, format_param_value, parse_param_text> {
  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.latency = true};
  // The port callbacks answer from the channel count; these are not read.
  static constexpr PortLayout ports{};
  static constexpr GuiInfo gui{.width = 900, .height = 520, .title = kPluginTitle};

  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return limiter_new_processor(args.sample_rate, args.max_frames);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    limiter::process_block(proc, shared, process);
  }
  static ParamTable params() { return limiter_param_table(); }
  static const clap_plugin_audio_ports_t* audio_ports();
  static const clap_plugin_latency_t* latency();
  static constexpr Hooks hooks{
      .reset = [](Processor& proc) { limiter_reset(proc); },
      .apply_host_events = [](Shared& shared, const clap::InputEvents& in) { limiter_apply_host_events(shared, in); },
      .save_state = [](Shared& shared) { return limiter_save_state(shared); },
      .load_state = limiter_load_state,
      .audio_ports_ext = audio_ports,
      .latency_ext = latency,
  };
};

using Wrapper = PluginWrapper<LimiterTraits>;

// The lookahead's delay of the audio path plus the fixed 8 samples, at the
// sample rate of the last activation (48000 before the first).
uint32_t latency_get(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return 0;
  return limiter_latency(*Wrapper::instance_of(plugin)->shared);
}

constexpr clap_plugin_latency_t kLatency = {guarded<latency_get>};

const clap_plugin_audio_ports_t* LimiterTraits::audio_ports() { return &LayoutAudioPortsExtension<Wrapper>::table; }
const clap_plugin_latency_t* LimiterTraits::latency() { return &kLatency; }

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<LimiterTraits, install_limiter_editor>(host, plugin_id);
}

LimiterShared& limiter_shared_of(const clap_plugin_t* plugin) { return *Wrapper::instance_of(plugin)->shared; }

}  // namespace orvane::limiter
