#include "plugins/sampler/plugin.h"

#include <cstring>
#include <mutex>
#include <string_view>

#include "common/framework/guarded.h"
#include "common/framework/plugin_wrapper.h"
#include "common/framework/ports_ext.h"
#include "common/framework/resource_dir_ext.h"
#include "common/framework/value_text.h"
#include "plugins/plugin_common.h"
#include "plugins/sampler/editor/install.h"
#include "plugins/sampler/processor.h"
#include "plugins/sampler/resource_dir.h"
#include "plugins/sampler/shared_state.h"
#include "plugins/sampler/state.h"
#include "plugins/module_info.h"

namespace orvane::sampler {

namespace {

constexpr const char* kFeatures[] = {"instrument", "sampler", "stereo", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.sampler",
    .name = kPluginTitle,
    .description = "Polyphonic sample player",
    .features = kFeatures,
});

SamplerSharedState& shared_of(const clap_plugin_t* plugin);

// ---- audio ports: one stereo port per output bus, only the first main ----

uint32_t audio_ports_count(const clap_plugin_t* plugin, bool is_input) {
  if (plugin == nullptr || is_input) return 0;
  return output_bus_count(shared_of(plugin));
}

bool audio_ports_get(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info) {
  if (plugin == nullptr || is_input || info == nullptr) return false;
  SamplerSharedState& shared = shared_of(plugin);
  if (index >= output_bus_count(shared)) return false;
  const std::string name = output_bus_name(*shared.bus_names(), index);
  info->id = index;
  copy_text_to_buffer(name, info->name, sizeof info->name);
  // CLAP allows one main port per direction.
  info->flags = index == 0 ? uint32_t{CLAP_AUDIO_PORT_IS_MAIN} : 0u;
  info->channel_count = 2;
  info->port_type = CLAP_PORT_STEREO;
  info->in_place_pair = CLAP_INVALID_ID;
  return true;
}

constexpr clap_plugin_audio_ports_t kAudioPorts = {guarded<audio_ports_count>, guarded<audio_ports_get>};

// ---- note names from the zones' groups and names ----

uint32_t note_name_count(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return 0;
  return static_cast<uint32_t>(note_name_table(*shared_of(plugin).zone_list()).size());
}

bool note_name_get(const clap_plugin_t* plugin, uint32_t index, clap_note_name_t* note_name) {
  if (plugin == nullptr || note_name == nullptr) return false;
  const std::vector<NoteNameEntry> table = note_name_table(*shared_of(plugin).zone_list());
  if (index >= table.size()) return false;
  std::memset(note_name->name, 0, sizeof note_name->name);
  copy_text_to_buffer(table[index].text, note_name->name, sizeof note_name->name);
  note_name->port = -1;
  note_name->key = table[index].key;
  note_name->channel = -1;
  return true;
}

constexpr clap_plugin_note_name_t kNoteNames = {guarded<note_name_count>, guarded<note_name_get>};

// ---- resource directory: the instrument as a bundle in the host's folder ----

constexpr const clap_plugin_resource_directory_t& kResourceDirectory =
    ResourceDirectoryExt<SamplerSharedState, shared_of, sampler_set_resource_directory, sampler_collect_resources,
                         resource_file_list, sampler_resource_file_path>::table;

// Host values outside a block (params flush): stored, echoed, and the audio
// side told; the next block applies every unit.
void apply_flush_events(SamplerSharedState& shared, const clap::InputEvents& in) {
  std::array<int32_t, kChangeListSize> unused;
  (void)apply_host_param_events(shared, in, unused);
}

struct SamplerTraits {
  using Shared = SamplerSharedState;
  using Processor = SamplerProcessor;

  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{
      .note_ports = true, .note_name = true, .tail = false, .resource_directory = true};
  static constexpr PortLayout ports{.inputs = {.port_type = CLAP_PORT_MONO, .channel_count = 1},
                                    .outputs = main_port_set(2, false)};
  // Resizable down to the size its side panels and key map still fit.
  static constexpr GuiInfo gui{.width = 1100,
                               .height = 790,
                               .title = kPluginTitle,
                               .resizable = GuiSizeLimits{.min_width = 760, .min_height = 520}};

  static std::shared_ptr<Shared> new_shared_state() { return std::make_shared<Shared>(); }
  static std::unique_ptr<Processor> new_processor(Shared& shared, const ActivateArgs& args) {
    collect_retired_instruments(shared);
    return sampler_new_processor(shared, args.sample_rate, args.max_frames);
  }
  static void process_block(Processor& processor, Shared& shared, const clap::Process& process) {
    sampler_process(processor, shared, process);
  }
  static ParamTable params() { return sampler_param_table(); }

  // Every value reads with three decimals, whatever the row; a typed number
  // is taken whole and quantised like any stored value.
  static std::string format_value(uint32_t, double v) { return format_fixed(v, 3); }
  static std::optional<double> parse_text(uint32_t id, std::string_view text) {
    const std::optional<double> v = parse_decimal(text, false);
    if (!v) return std::nullopt;
    const ParamTable table = sampler_param_table();
    if (id >= table.size()) return std::nullopt;
    return normalize_param(table[id], *v);
  }

  // Instruments the audio thread replaced are freed here.
  static constexpr PluginHooks<Shared, Processor> hooks{
      .reset = [](Processor& processor) { sampler_reset(processor); },
      .apply_host_events = [](Shared& shared, const clap::InputEvents& in) { apply_flush_events(shared, in); },
      .on_main_thread = [](Shared& shared) { collect_retired_instruments(shared); },
      .save_state = [](Shared& shared) { return sampler_state_save(shared); },
      .load_state = [](Shared& shared, std::span<const uint8_t> bytes) { return sampler_state_load(shared, bytes); },
      // Its floating show comes with its editor; a second set_parent keeps an
      // open window.
      .gui_behaviour = {.keeps_embedded_window = true},
      .audio_ports_ext = [] { return &kAudioPorts; },
      .note_name_ext = [] { return &kNoteNames; },
      .resource_directory_ext = [] { return &kResourceDirectory; },
  };
};

using Wrapper = PluginWrapper<SamplerTraits>;

SamplerSharedState& shared_of(const clap_plugin_t* plugin) { return *Wrapper::instance_of(plugin)->shared; }

}  // namespace

SamplerSharedState& sampler_shared_of(const clap_plugin_t* plugin) { return shared_of(plugin); }

std::shared_ptr<SamplerSharedState> sampler_shared_ptr_of(const clap_plugin_t* plugin) {
  return Wrapper::instance_of(plugin)->shared;
}

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  // The editor's window launcher, installed before any window of ours opens.
  static std::once_flag editor_installed;
  std::call_once(editor_installed, editor::install_sampler_editor);
  return Wrapper::create(host, plugin_id);
}

}  // namespace orvane::sampler
