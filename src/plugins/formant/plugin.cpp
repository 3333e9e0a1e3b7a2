#include "plugins/formant/plugin.h"

#include <algorithm>
#include <memory>
#include "common/dsp/finite.h"
#include "common/framework/effect_traits.h"
#include "common/framework/param_text.h"
#include "common/framework/preset_actions.h"
#include "common/framework/unit_text.h"
#include "common/framework/value_text.h"
#include "plugins/formant/dsp.h"
#include "plugins/formant/editor/install.h"
#include "plugins/plugin_common.h"
#include "plugins/module_info.h"

namespace orvane::formant {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "filter", "mono", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.formant",
    .name = kPluginTitle,
    .description = "Mono formant filter",
    .features = kFeatures,
});
// One mono port each way, named alike.

constexpr ParamSpec kRows[] = {
    {"Vowel (A-E-I-O-U)", "Formant", 0.0, 4.0, 0.0, 0.01, kParamAutomatable, kVowel, value_format::fixed(2)},
    {"Sharpness (Q)", "Formant", 2.0, 40.0, 2.0, 0.1, kParamAutomatable, kSharpness, value_format::fixed(1)},
    {"Output Gain (dB)", "Formant", -60.0, 20.0, 0.0, 0.1, kParamAutomatable, kOutputGain,
     value_format::fixed(1, " dB")},
};

struct FormantProcessor {
  FormantDsp dsp;
};

struct FormantTraits : EffectTraits<FormantShared, FormantProcessor, format_param_value, parse_param_text> {
  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr PortLayout ports = main_ports(1);
  static constexpr GuiInfo gui{.width = 440, .height = 260, .title = kPluginTitle};
  // The bands' ring at the current settings.
  static const clap_plugin_tail_t* tail();

  static ParamTable params() { return formant_param_table(); }
  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return std::make_unique<Processor>(Processor{formant_new(static_cast<float>(args.sample_rate))});
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process);

  // The newest editor window's refresh flag, raised by the engine.
  static constexpr Hooks hooks{
      .reset = [](Processor& proc) { formant_reset(proc.dsp); },
      .on_editor_opened = install_refresh_flag<&FormantShared::redraw_flag>,
      .tail_ext = tail,
  };
};

using Wrapper = PluginWrapper<FormantTraits>;

void FormantTraits::process_block(Processor& proc, Shared& shared, const clap::Process& process) {
  Wrapper::apply_host_events(shared, process.in_events());
  push_pending_param_events(shared.params, process.out_events());
  const uint32_t n = process.frames_count();
  const FormantSettings s{shared.params.get(kVowel), shared.params.get(kSharpness), shared.params.get(kOutputGain)};
  if (process.audio_outputs_count() > 0) {
    const clap::AudioBuffer out = process.audio_output(0);
    for (uint32_t c = 0; c < out.channel_count(); ++c) {
      float* dst = out.channel_mut(c).data();
      if (c == 0 && process.audio_inputs_count() > 0 && process.audio_input(0).channel_count() > 0) {
        formant_process(proc.dsp, s, process.audio_input(0).channel(0).data(), dst, n);
        // A NaN or infinite input, or a huge one the resonances overflow on,
        // would stay in the band memories for good.
        dsp::recover_if_not_finite({{dst, n}}, [&] { formant_reset(proc.dsp); });
      } else {
        std::fill(dst, dst + n, 0.0f);
      }
    }
  }
}

uint32_t tail_of(const ParamStore& p, double rate) {
  return formant_tail_samples(FormantSettings{p.get(kVowel), p.get(kSharpness), p.get(kOutputGain)}, rate);
}

const clap_plugin_tail_t* FormantTraits::tail() { return &SettingsTailExtension<Wrapper, &tail_of>::table; }

}  // namespace

ParamTable formant_param_table() { return kRows; }

std::string format_param_value(uint32_t id, double v) { return table_value_text(kRows, id, v); }

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  switch (id) {
    case kVowel: {
      const std::string_view t = trim_text(text);
      for (int i = 0; i < kVowels; ++i)
        if (equal_ignoring_case(t, kVowelTable[i].name)) return static_cast<double>(i);
      return parse_number_with_unit(text);
    }
    case kSharpness: return parse_number_with_unit(text, {"Q"});
    default: return parse_number_with_unit(text, {"dB"});
  }
}

Result<void> save_preset(const FormantShared& shared, const std::filesystem::path& path) {
  return save_param_preset(shared.params, kPresetFormat, path);
}

Result<void> load_preset(FormantShared& shared, const std::filesystem::path& path) {
  return load_param_preset(shared.params, kPresetFormat, path);
}

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<FormantTraits, install_formant_editor>(host, plugin_id);
}

}  // namespace orvane::formant
