#include "plugins/kick/plugin.h"

#include <cstring>
#include <string_view>

#include "common/framework/guarded.h"
#include "common/framework/effect_traits.h"
#include "common/framework/ports_ext.h"
#include "common/framework/value_text.h"
#include "plugins/kick/editor/install.h"
#include "plugins/kick/note_names.h"
#include "plugins/kick/params.h"
#include "plugins/kick/processor.h"
#include "plugins/kick/shared_state.h"
#include "plugins/kick/state.h"
#include "plugins/module_info.h"

namespace orvane::kick {

namespace {

constexpr const char* kFeatures[] = {"instrument", "drum", "synthesizer", "mono", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.kick",
    .name = kPluginTitle,
    .description = "Kick drum synthesizer",
    .features = kFeatures,
});

KickSharedState& shared_of(const clap_plugin_t* plugin);

uint32_t note_name_count(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return 0;
  return static_cast<uint32_t>(kick_note_names(shared_of(plugin)).size());
}

bool note_name_get(const clap_plugin_t* plugin, uint32_t index, clap_note_name_t* out) {
  if (plugin == nullptr || out == nullptr) return false;
  const std::vector<KickNoteName> names = kick_note_names(shared_of(plugin));
  if (index >= names.size()) return false;
  std::memset(out->name, 0, sizeof out->name);
  copy_text_to_buffer(names[index].name, out->name, sizeof out->name);
  out->port = -1;
  out->key = names[index].key;
  out->channel = -1;
  return true;
}

constexpr clap_plugin_note_name_t kNoteNames = {guarded<note_name_count>, guarded<note_name_get>};

struct KickTraits {
  using Shared = KickSharedState;
  using Processor = KickProcessor;

  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.note_ports = true, .note_name = true};
  static constexpr PortLayout ports{.inputs = {.port_type = "mono"}, .outputs = main_port_set(1, false)};
  static constexpr GuiInfo gui{.width = 1024, .height = 760, .title = kPluginTitle};

  static std::shared_ptr<Shared> new_shared_state() { return kick_new_shared_state(); }
  static std::unique_ptr<Processor> new_processor(Shared& shared, const ActivateArgs& args) {
    return kick_new_processor(shared, args.sample_rate, args.max_frames, args.billboard);
  }
  static void process_block(Processor& processor, Shared& shared, const clap::Process& process) {
    kick::process_block(processor, shared, process);
  }
  static ParamTable params() { return kick_param_table(); }
  static std::string format_value(uint32_t, double v) { return format_fixed(v, 2); }
  static std::optional<double> parse_text(uint32_t, std::string_view) { return std::nullopt; }

  static constexpr PluginHooks<Shared, Processor> hooks{
      .reset = [](Processor& processor) { kick_reset(processor); },
      .apply_host_events = [](Shared& shared,
                              const clap::InputEvents& in) { apply_kick_param_events(shared, in, nullptr); },
      .on_main_thread = [](Shared& shared) { kick_collect_retired(shared); },
      .state_version = "0.2.0",
      .save_state = [](Shared& shared) { return kick_state_save(shared); },
      .load_state = [](Shared& shared, std::span<const uint8_t> bytes) { return kick_state_load(shared, bytes); },
      .billboard = BillboardClaim{.kind = 9, .content_flags = kContentSpectrum},
      // Hosts format and parse the values themselves.
      .value_text = false,
      .note_name_ext = [] { return &kNoteNames; },
  };
};

using Wrapper = PluginWrapper<KickTraits>;

KickSharedState& shared_of(const clap_plugin_t* plugin) { return *Wrapper::instance_of(plugin)->shared; }

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<KickTraits, install_kick_editor>(host, plugin_id);
}

KickSharedState& kick_shared_of(const clap_plugin_t* plugin) { return shared_of(plugin); }

}  // namespace orvane::kick
