#include "plugins/saturator/plugin.h"

#include <algorithm>
#include <memory>
#include "common/framework/host_channels.h"
#include "common/framework/effect_traits.h"
#include "common/framework/param_text.h"
#include "common/framework/preset_actions.h"
#include "common/framework/value_text.h"
#include "plugins/plugin_common.h"
#include "plugins/saturator/dsp.h"
#include "plugins/saturator/editor/install.h"
#include "plugins/module_info.h"

namespace orvane::saturator {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "distortion", "stereo", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.saturator",
    .name = kPluginTitle,
    .description = "Stereo saturation and waveshaping",
    .features = kFeatures,
});

struct SaturatorProcessor {
  SaturatorDsp dsp;
};

SaturatorSettings settings_of(const ParamStore& params) {
  return {static_cast<float>(params.get(kTriode)), static_cast<float>(params.get(kClassAb)),
          static_cast<float>(params.get(kClassB)), static_cast<float>(params.get(kDryWet))};
}

struct SaturatorTraits : EffectTraits<SaturatorShared, SaturatorProcessor, format_param_value, parse_param_text> {
  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  // Two mono ports, one per channel.
  static constexpr PortLayout ports = main_ports(2);
  static constexpr GuiInfo gui{.width = 480, .height = 420, .title = kPluginTitle};

  static ParamTable params() { return saturator_param_table(); }
  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return std::make_unique<Processor>(Processor{new_dsp_defaults(args.sample_rate)});
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process);

  // The newest editor window's refresh flag, raised by the engine.
  static constexpr Hooks hooks{
      .reset = [](Processor& proc) { proc.dsp = new_dsp_defaults(proc.dsp.sample_rate); },
      .on_editor_opened = install_refresh_flag<&SaturatorShared::redraw_flag>,
  };
};

using Wrapper = PluginWrapper<SaturatorTraits>;

void SaturatorTraits::process_block(Processor& proc, Shared& shared, const clap::Process& process) {
  Wrapper::apply_host_events(shared, process.in_events());
  push_pending_param_events(shared.params, process.out_events());
  const uint32_t n = process.frames_count();
  const SaturatorSettings target = settings_of(shared.params);
  // Left and right in port and channel order: one stereo port or two mono ports.
  const HostChannels io = host_channels(process.raw());
  for (uint32_t c = 0; c < io.outputs; ++c) {
    float* dst = io.out[c];
    if (c < kMaxChannels && c < io.inputs) {
      saturator_process_channel(proc.dsp, c, target, io.in[c], dst, n);
    } else {
      std::fill(dst, dst + n, 0.0f);
    }
  }
  saturator_end_block(proc.dsp, target);
}

}  // namespace

// Dry/Wet reads as the wet share in percent; the stages' amounts are plain
// numbers.
std::string format_param_value(uint32_t id, double v) { return table_value_text(saturator_param_table(), id, v); }

// The numbers exactly as typed, white space refused; Dry/Wet also as a
// percentage.
std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  if (id == kDryWet) return parse_fraction_or_percent(text);
  return parse_decimal(text, false);
}

Result<void> save_preset(const SaturatorShared& shared, const std::filesystem::path& path) {
  return save_param_preset(shared.params, kPresetFormat, path);
}

Result<void> load_preset(SaturatorShared& shared, const std::filesystem::path& path) {
  return load_param_preset(shared.params, kPresetFormat, path);
}

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<SaturatorTraits, install_saturator_editor>(host, plugin_id);
}

}  // namespace orvane::saturator
