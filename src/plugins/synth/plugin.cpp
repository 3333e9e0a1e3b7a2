#include "plugins/synth/plugin.h"

#include <string_view>

#include "common/framework/guarded.h"
#include "common/framework/effect_traits.h"
#include "common/framework/ports_ext.h"
#include "common/framework/resource_dir_ext.h"
#include "common/framework/value_text.h"
#include "plugins/synth/editor/install.h"
#include "plugins/synth/param_store.h"
#include "plugins/synth/param_table.h"
#include "plugins/synth/processor.h"
#include "plugins/synth/resource_dir.h"
#include "plugins/synth/state.h"
#include "plugins/module_info.h"

namespace orvane::synth {

namespace {

constexpr const char* kFeatures[] = {"instrument", "synthesizer", "stereo", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.synth",
    .name = kPluginTitle,
    .description = "Polyphonic synthesizer",
    .features = kFeatures,
});

// The note input takes CLAP note events and MIDI (notes, controllers, pitch
// bend, channel pressure) and prefers CLAP's dialect.
using SynthNotePorts = NoteInputExtension<CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI, CLAP_NOTE_DIALECT_CLAP>;

// ---- resource directory ----

SynthSharedState& shared_of(const clap_plugin_t* plugin);

constexpr const clap_plugin_resource_directory_t& kResourceDirectory =
    ResourceDirectoryExt<SynthSharedState, shared_of, synth_set_resource_directory, synth_collect_resources,
                         resource_files, synth_resource_file_path>::table;

struct SynthTraits {
  using Shared = SynthSharedState;
  using Processor = SynthProcessor;

  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.note_ports = true, .resource_directory = true};
  static constexpr PortLayout ports{.inputs = {.port_type = CLAP_PORT_MONO, .channel_count = 1},
                                    .outputs = main_port_set(2, false)};
  static constexpr GuiInfo gui{.width = 1000, .height = 700, .title = kPluginTitle};

  static std::shared_ptr<Shared> new_shared_state() { return synth_new_shared_state(); }
  static std::unique_ptr<Processor> new_processor(Shared& shared, const ActivateArgs& args) {
    // Main thread, the earlier processors freed: drop the tables they handed back.
    shared.collect_wavetables();
    auto processor = synth_new_processor(args.sample_rate, args.max_frames, args.billboard);
    synth_adopt_wavetables(*processor, shared);
    return processor;
  }
  static clap_process_status process_block(Processor& processor, Shared& shared, const clap::Process& process) {
    return synth::process_block(processor, shared, process);
  }
  static ParamTable params() { return synth_param_table(); }
  // Every value reads with three decimals; text is taken whole, and
  // infinities and NaN are refused (they would reach the host's automation).
  static std::string format_value(uint32_t, double v) { return format_fixed(v, 3); }
  static std::optional<double> parse_text(uint32_t, std::string_view text) { return parse_decimal(text, false); }

  // The custom wavetables the audio thread replaced are freed here.
  // The newest editor window's refresh flag, raised by the processor after
  // every block; the previous window's is released.
  static constexpr PluginHooks<Shared, Processor> hooks{
      .reset = [](Processor& processor) { synth_reset(processor); },
      .after_host_value = [](Shared& shared, uint32_t id,
                             bool changed) { synth_after_host_value(shared, id, changed); },
      .on_main_thread = [](Shared& shared) { shared.collect_wavetables(); },
      .on_editor_opened = [](Shared& shared, const SharedFlag& refresh_flag) { shared.redraw.install(refresh_flag); },
      .save_state = [](Shared& shared) { return synth_state_save(shared); },
      .load_state = [](Shared& shared, std::span<const uint8_t> bytes) { return synth_state_load(shared, bytes); },
      .billboard = BillboardClaim{.kind = 11, .content_flags = kContentSpectrum},
      // One window: a second show raises the open one, a second set_parent
      // keeps it; hide closes the embedded window.
      .gui_behaviour = {.keeps_embedded_window = true},
      .note_ports_ext = [] { return &SynthNotePorts::table; },
      .tail_ext = [] { return &FixedTailExtension<kSynthTailSamples>::table; },
      .resource_directory_ext = [] { return &kResourceDirectory; },
  };
};

using Wrapper = PluginWrapper<SynthTraits>;

SynthSharedState& shared_of(const clap_plugin_t* plugin) { return *Wrapper::instance_of(plugin)->shared; }

}  // namespace

std::shared_ptr<SynthSharedState> synth_new_shared_state() { return std::make_shared<SynthSharedState>(); }

SynthSharedState& synth_shared_of(const clap_plugin_t* plugin) { return shared_of(plugin); }

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<SynthTraits, install_synth_editor>(host, plugin_id);
}

}  // namespace orvane::synth
