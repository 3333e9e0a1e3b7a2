#include "plugins/stereo/plugin.h"

#include "common/framework/effect_traits.h"
#include "plugins/plugin_common.h"
#include "plugins/stereo/editor/install.h"
#include "plugins/stereo/processor.h"
#include "plugins/stereo/shared_state.h"
#include "plugins/module_info.h"

namespace orvane::stereo {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "utility", "stereo", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.stereo",
    .name = kPluginTitle,
    .description = "Multiband stereo width processor with gain, delay and character sections",
    .features = kFeatures,
});

struct StereoTraits : EffectTraits<StereoShared, StereoProcessor, format_param_value, parse_param_text> {
  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr PortLayout ports = main_ports(2);
  static constexpr GuiInfo gui{
      .width = 910,
      .height = 760,
      .title = kPluginTitle,
  };

  static std::unique_ptr<Processor> new_processor(Shared& shared, const ActivateArgs& args) {
    return stereo_new_processor(shared, args.sample_rate, args.max_frames);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    stereo::process_block(proc, shared, process);
  }
  static ParamTable params() { return stereo_param_table(); }
  static constexpr Hooks hooks{
      .reset = [](Processor& proc) { reset_processor(proc); },
      .save_state = [](Shared& shared) { return stereo_save_state(shared); },
      .load_state = stereo_load_state,
  };
};

using Wrapper = PluginWrapper<StereoTraits>;

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<StereoTraits, install_stereo_editor>(host, plugin_id);
}

StereoShared& stereo_shared_of(const clap_plugin_t* plugin) { return *Wrapper::instance_of(plugin)->shared; }

}  // namespace orvane::stereo
