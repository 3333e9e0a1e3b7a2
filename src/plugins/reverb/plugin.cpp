#include "plugins/reverb/plugin.h"

#include <cmath>
#include "common/framework/channel_layout.h"
#include "common/framework/effect_traits.h"
#include "plugins/plugin_common.h"
#include "plugins/reverb/editor/install.h"
#include "plugins/reverb/processor.h"
#include "plugins/reverb/shared_state.h"
#include "plugins/module_info.h"

namespace orvane::reverb {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "reverb", "mono", "stereo", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.reverb",
    .name = kPluginTitle,
    .description = "Modulated feedback-delay reverb with 22 modes",
    .features = kFeatures,
});

struct ReverbTraits {
  using Shared = ReverbShared;
  using Processor = ReverbProcessor;

  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  // The port callbacks answer from the channel count; these are not read.
  static constexpr PortLayout ports{};
  static constexpr GuiInfo gui{.width = 900, .height = 570, .title = kPluginTitle};

  static std::shared_ptr<Shared> new_shared_state() { return std::make_shared<Shared>(); }
  static std::unique_ptr<Processor> new_processor(Shared& shared, const ActivateArgs& args) {
    return reverb_new_processor(shared, args.sample_rate, args.max_frames);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    reverb::process_block(proc, shared, process);
  }
  static ParamTable params() { return reverb_param_table(); }
  // The value is made finite and normalised before it is shown.
  static std::string format_value(uint32_t id, double v) {
    const ParamSpec& spec = reverb_param_table()[id];
    return format_param_value(id, normalize_param(spec, std::isfinite(v) ? v : spec.default_value));
  }
  static std::optional<double> parse_text(uint32_t id, std::string_view text) { return parse_param_text(id, text); }
  static const clap_plugin_audio_ports_t* audio_ports();
  static const clap_plugin_tail_t* tail();
  static constexpr PluginHooks<Shared, Processor> hooks{
      .reset = [](Processor& proc) { reset_processor(proc); },
      .after_host_value = [](Shared& shared, uint32_t id, bool) { reverb_after_host_value(shared, id); },
      .save_state = [](Shared& shared) { return reverb_save_state(shared); },
      .load_state = reverb_load_state_bytes,
      .audio_ports_ext = audio_ports,
      .tail_ext = tail,
  };
};

using Wrapper = PluginWrapper<ReverbTraits>;

// Predelay and the longest decay at the rate of the latest activation (48 kHz
// before any).
uint32_t tail_get(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return 0;
  const ParamStore& params = Wrapper::instance_of(plugin)->shared->params;
  return reverb_tail_samples(params, params.sample_rate.load(std::memory_order_relaxed));
}

constexpr clap_plugin_tail_t kTail = {guarded<tail_get>};

const clap_plugin_audio_ports_t* ReverbTraits::audio_ports() { return &LayoutAudioPortsExtension<Wrapper>::table; }
const clap_plugin_tail_t* ReverbTraits::tail() { return &kTail; }

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<ReverbTraits, install_reverb_editor>(host, plugin_id);
}

ReverbShared& reverb_shared_of(const clap_plugin_t* plugin) { return *Wrapper::instance_of(plugin)->shared; }

}  // namespace orvane::reverb
