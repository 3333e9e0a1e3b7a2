#include "plugins/vumeter/plugin.h"

#include "common/framework/effect_traits.h"
#include "common/framework/ports_ext.h"
#include "plugins/vumeter/editor/install.h"
#include "plugins/vumeter/processor.h"
#include "plugins/module_info.h"

namespace orvane::vumeter {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "analyzer", "stereo", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.vumeter",
    .name = kPluginTitle,
    .description = "Stereo VU meter for diagnostics",
    .features = kFeatures,
});

struct VumeterTraits {
  using Shared = VuShared;
  using Processor = VuMeterProcessor;

  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr PortLayout ports = main_ports(2);
  static constexpr GuiInfo gui{.width = 500, .height = 250, .title = kPluginTitle};

  static std::shared_ptr<Shared> new_shared_state() { return std::make_shared<Shared>(); }
  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return vumeter_new_processor(args.sample_rate, args.max_frames);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    vumeter::process_block(proc, shared, process);
  }

  // Audio ports, tail and the editor: no parameters, no state, no latency.
  static const void* extension(const clap_plugin_t* plugin, const char* id);

  // The newest window's refresh flag, raised by the processor after each block.
  static constexpr PluginHooks<Shared, Processor> hooks{
      .reset = [](Processor& proc) { vumeter_reset(proc); },
      .on_editor_opened = [](Shared& shared,
                             const SharedFlag& refresh_flag) { vumeter_install_editor_signal(shared, refresh_flag); },
      // With the editor gone nothing reads the true peaks: the meter stops
      // estimating them until the next one opens.
      .on_editor_destroyed = [](Shared& shared) { vumeter_install_editor_signal(shared, nullptr); },
      // No parameter store: the notifier and the sample rate live in the
      // shared record itself.
      .notifier = [](Shared& shared) -> HostNotifier& { return shared.notifier; },
      .store_sample_rate = [](Shared& shared,
                              double rate) { shared.sample_rate.store(rate, std::memory_order_relaxed); },
      .get_extension = extension,
  };
};

using Wrapper = PluginWrapper<VumeterTraits>;

const void* VumeterTraits::extension(const clap_plugin_t* plugin, const char* id) {
  if (plugin == nullptr || id == nullptr) return nullptr;
  if (extension_id_is(id, CLAP_EXT_AUDIO_PORTS)) return &AudioPortsExtension<Wrapper>::table;
  if (extension_id_is(id, CLAP_EXT_TAIL)) return &FixedTailExtension<0>::table;
  // Offered only while an editor can really open, as every plug-in's.
  if (extension_id_is(id, CLAP_EXT_GUI) && GuiExtension<Wrapper>::editor_can_open())
    return &GuiExtension<Wrapper>::table;
  return nullptr;
}

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<VumeterTraits, install_vumeter_editor>(host, plugin_id);
}

VuShared& vumeter_shared_of(const clap_plugin_t* plugin) { return *Wrapper::instance_of(plugin)->shared; }

}  // namespace orvane::vumeter
