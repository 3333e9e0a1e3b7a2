#include "plugins/drums/plugin.h"

#include <algorithm>
#include <mutex>

#include "common/framework/guarded.h"
#include "common/framework/effect_traits.h"
#include "common/framework/ports_ext.h"
#include "common/framework/resource_dir_ext.h"
#include "plugins/drums/editor/install.h"
#include "plugins/drums/processor.h"
#include "plugins/drums/resource.h"
#include "plugins/drums/state.h"
#include "plugins/plugin_common.h"
#include "plugins/module_info.h"

namespace orvane::drums {

namespace {

constexpr const char* kFeatures[] = {"instrument", "drum", "sampler", "stereo", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.drums",
    .name = kPluginTitle,
    .description = "Multi-microphone drum sampler",
    .features = kFeatures,
});
// Output port p carries the instruments of output class p.
constexpr const char* kOutputNames[] = {"Kick", "Snare", "HiHat", "Toms", "Ride", "Crash", "China/Splash", "Ambience"};

// The block plays CLAP note-on and choke events; the port says so, and
// prefers them, beside MIDI.
using DrumsNotePorts = NoteInputExtension<CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI, CLAP_NOTE_DIALECT_CLAP>;

DrumsShared& shared_of(const clap_plugin_t* plugin);

uint32_t note_name_count(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return 0;
  DrumsShared& shared = shared_of(plugin);
  std::lock_guard lock(shared.note_names_lock);
  return static_cast<uint32_t>(shared.note_names.size());
}

bool note_name_get(const clap_plugin_t* plugin, uint32_t index, clap_note_name_t* out) {
  if (plugin == nullptr || out == nullptr) return false;
  DrumsShared& shared = shared_of(plugin);
  std::lock_guard lock(shared.note_names_lock);
  if (index >= shared.note_names.size()) return false;
  const auto& [key, name] = shared.note_names[index];
  copy_text_to_buffer(name, out->name, sizeof out->name);
  out->port = -1;
  out->key = key;
  out->channel = -1;
  return true;
}

constexpr clap_plugin_note_name_t kNoteNames = {guarded<note_name_count>, guarded<note_name_get>};

// Every hit starts this long after its event (the humanizer's room).
uint32_t latency_get(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return 0;
  return shared_of(plugin).engine->latency_samples.load(std::memory_order_relaxed);
}

constexpr clap_plugin_latency_t kLatency = {guarded<latency_get>};

constexpr const clap_plugin_resource_directory_t& kResourceDirectory =
    ResourceDirectoryExt<DrumsShared, shared_of, drums_set_resource_directory, drums_collect, collected_kit_files,
                         drums_resource_file_path>::table;

struct DrumsTraits {
  using Shared = DrumsShared;
  using Processor = DrumsProcessor;

  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{
      .note_ports = true, .note_name = true, .latency = true, .resource_directory = true};
  static constexpr PortLayout ports{
      .inputs = {.port_type = CLAP_PORT_STEREO},
      .outputs = {.port_type = CLAP_PORT_STEREO, .names = kOutputNames, .count = 8, .channel_count = 2},
  };
  static constexpr GuiInfo gui{.width = 480, .height = 760, .title = kPluginTitle};

  static std::shared_ptr<Shared> new_shared_state() { return std::make_shared<Shared>(); }
  static std::unique_ptr<Processor> new_processor(Shared& shared, const ActivateArgs& args) {
    return drums_new_processor(shared, args);
  }
  static void process_block(Processor& processor, Shared& shared, const clap::Process& process) {
    drums_process_block(processor, shared, process);
  }
  static ParamTable params() { return drums_param_table(); }
  static std::string format_value(uint32_t id, double v) { return format_drum_param(id, v); }
  static std::optional<double> parse_text(uint32_t id, std::string_view text) { return parse_drum_param(id, text); }
  static constexpr PluginHooks<Shared, Processor> hooks{
      .reset = [](Processor& processor) { drums_reset(processor); },
      .apply_host_events = [](Shared& shared, const clap::InputEvents& in) { apply_flush_param_events(shared, in); },
      .on_main_thread = [](Shared& shared) { drums_on_main_thread(shared); },
      .save_state = [](Shared& shared) { return drums_save_state(shared); },
      .load_state = [](Shared& shared, std::span<const uint8_t> bytes) { return drums_load_state(shared, bytes); },
      .billboard = BillboardClaim{.kind = 1, .content_flags = kContentSpectrum},
      .note_ports_ext = [] { return &DrumsNotePorts::table; },
      .latency_ext = [] { return &kLatency; },
      .note_name_ext = [] { return &kNoteNames; },
      .resource_directory_ext = [] { return &kResourceDirectory; },
  };
};

using Wrapper = PluginWrapper<DrumsTraits>;

DrumsShared& shared_of(const clap_plugin_t* plugin) { return *Wrapper::instance_of(plugin)->shared; }

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<DrumsTraits, install_drums_editor>(host, plugin_id);
}

}  // namespace orvane::drums
