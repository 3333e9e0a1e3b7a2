#include "plugins/vocoder/plugin.h"

#include <algorithm>
#include <memory>
#include "common/dsp/finite.h"
#include "common/framework/effect_traits.h"
#include "common/framework/param_text.h"
#include "common/framework/preset_actions.h"
#include "common/framework/unit_text.h"
#include "common/framework/value_text.h"
#include "plugins/plugin_common.h"
#include "plugins/vocoder/dsp.h"
#include "plugins/vocoder/editor/install.h"
#include "plugins/module_info.h"

namespace orvane::vocoder {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "filter", "mono", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.vocoder",
    .name = kPluginTitle,
    .description = "Mono vocoder",
    .features = kFeatures,
});
// One mono port each way, named alike.

constexpr ParamSpec kRows[] = {
    {"Spectral Shift", "Vocoder", 0.5, 4.0, 0.5, 0.01, kParamAutomatable, kSpectralShift, value_format::fixed(2)},
    {"Dry/Wet", "Vocoder", 0.0, 1.0, 1.0, 0.01, kParamAutomatable, kDryWet, value_format::percent()},
};

struct VocoderProcessor {
  VocoderDsp dsp;
};

struct VocoderTraits : EffectTraits<VocoderShared, VocoderProcessor, format_param_value, parse_param_text> {
  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr PortLayout ports = main_ports(1);
  static constexpr GuiInfo gui{.width = 440, .height = 240, .title = kPluginTitle};
  // The bands' ring at the current settings.
  static const clap_plugin_tail_t* tail();

  static ParamTable params() { return vocoder_param_table(); }
  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return std::make_unique<Processor>(Processor{vocoder_new(static_cast<float>(args.sample_rate))});
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process);

  // The newest editor window's refresh flag, raised by the engine.
  static constexpr Hooks hooks{
      .reset = [](Processor& proc) { vocoder_reset(proc.dsp); },
      .on_editor_opened = install_refresh_flag<&VocoderShared::redraw_flag>,
      .tail_ext = tail,
  };
};

using Wrapper = PluginWrapper<VocoderTraits>;

void VocoderTraits::process_block(Processor& proc, Shared& shared, const clap::Process& process) {
  Wrapper::apply_host_events(shared, process.in_events());
  push_pending_param_events(shared.params, process.out_events());
  const uint32_t n = process.frames_count();
  const auto shift = static_cast<float>(shared.params.get(kSpectralShift));
  const auto mix = static_cast<float>(shared.params.get(kDryWet));
  if (process.audio_outputs_count() > 0) {
    const clap::AudioBuffer out = process.audio_output(0);
    for (uint32_t c = 0; c < out.channel_count(); ++c) {
      float* dst = out.channel_mut(c).data();
      if (c == 0 && process.audio_inputs_count() > 0 && process.audio_input(0).channel_count() > 0) {
        vocoder_process(proc.dsp, shift, mix, process.audio_input(0).channel(0).data(), dst, n);
        // A NaN or infinite input, or a huge one the bands overflow on, would
        // stay in the filter and follower memories for good.
        dsp::recover_if_not_finite({{dst, n}}, [&] { vocoder_reset(proc.dsp); });
      } else {
        std::fill(dst, dst + n, 0.0f);
      }
    }
  }
}

uint32_t tail_of(const ParamStore& p, double rate) { return vocoder_tail_samples(p.get(kDryWet), rate); }

const clap_plugin_tail_t* VocoderTraits::tail() { return &SettingsTailExtension<Wrapper, &tail_of>::table; }

}  // namespace

ParamTable vocoder_param_table() { return kRows; }

std::string format_param_value(uint32_t id, double v) { return table_value_text(kRows, id, v); }

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  return id == kSpectralShift ? parse_number_with_unit(text, {"x"}) : parse_number_with_unit(text);
}

Result<void> save_preset(const VocoderShared& shared, const std::filesystem::path& path) {
  return save_param_preset(shared.params, kPresetFormat, path);
}

Result<void> load_preset(VocoderShared& shared, const std::filesystem::path& path) {
  return load_param_preset(shared.params, kPresetFormat, path);
}

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<VocoderTraits, install_vocoder_editor>(host, plugin_id);
}

}  // namespace orvane::vocoder
