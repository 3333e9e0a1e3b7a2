#include "plugins/equalizer/plugin.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/base/numeric.h"
#include "common/framework/billboard.h"
#include "common/framework/guarded.h"
#include "common/framework/effect_traits.h"
#include "common/framework/ports_ext.h"
#include "common/framework/param_text.h"
#include "common/framework/value_text.h"
#include "plugins/equalizer/editor/install.h"
#include "plugins/equalizer/gestures.h"
#include "plugins/equalizer/host_events.h"
#include "plugins/equalizer/params.h"
#include "plugins/equalizer/processor.h"
#include "plugins/equalizer/shared_state.h"
#include "plugins/equalizer/state.h"
#include "plugins/plugin_common.h"
#include "plugins/module_info.h"

namespace orvane::equalizer {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "equalizer", "mono", "stereo", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.equalizer",
    .name = kPluginTitle,
    .description = "Parametric equalizer with dynamic and linear-phase bands",
    .features = kFeatures,
});

// One main port each way with the layout's channels; the sidechain input,
// when in use, is a second input port of the same width.
constexpr const char* kOutputNames[] = {kMainOutName};
constexpr const char* kInputNames[] = {kMainInName, kSidechainInName};

EqShared& shared_of(const clap_plugin_t* plugin);

// The ports the parameter values ask for, computed at every query.
AudioPortSet port_set(const clap_plugin_t* plugin, bool is_input) {
  const EqPortLayout layout = eq_port_layout(shared_of(plugin).params);
  AudioPortSet set;
  set.port_type = layout.channels == 2 ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
  set.channel_count = layout.channels;
  if (is_input) {
    set.names = kInputNames;
    set.count = layout.sidechain ? 2 : 1;
  } else {
    set.names = kOutputNames;
    set.count = 1;
  }
  return set;
}

uint32_t ports_count(const clap_plugin_t* plugin, bool is_input) {
  if (plugin == nullptr) return 0;
  return port_set(plugin, is_input).count;
}

bool ports_get(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info) {
  if (plugin == nullptr) return false;
  return fill_audio_port_info(port_set(plugin, is_input), index, info);
}

constexpr clap_plugin_audio_ports_t kAudioPorts = {guarded<ports_count>, guarded<ports_get>};

uint32_t latency_get(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return 0;
  return eq_latency(shared_of(plugin).params);
}

constexpr clap_plugin_latency_t kLatency = {guarded<latency_get>};

// 20 ms at the rate of the latest activation (48 kHz before any).
uint32_t tail_get(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return 0;
  const float rate = static_cast<float>(shared_of(plugin).params.sample_rate.load(std::memory_order_relaxed));
  return saturating_cast<uint32_t>(rate * 0.02f);
}

constexpr clap_plugin_tail_t kTail = {guarded<tail_get>};

struct EqualizerTraits {
  using Shared = EqShared;
  using Processor = EqProcessor;

  static constexpr std::string_view key = kEqStateKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.latency = true};
  // The framework's copy; the equalizer's own port callbacks compute theirs.
  static constexpr PortLayout ports = main_ports(2);
  static constexpr GuiInfo gui{.width = 1100, .height = 740, .title = kPluginTitle};

  static std::shared_ptr<Shared> new_shared_state() { return std::make_shared<Shared>(); }
  static std::unique_ptr<Processor> new_processor(Shared& shared, const ActivateArgs& args) {
    std::unique_ptr<Processor> processor = eq_new_processor(args.sample_rate, args.max_frames, args.billboard);
    if (processor != nullptr) {
      // The host reads latency and ports after activating.
      eq_note_announced(shared);
      // A host gesture that never got its end blocks automation no longer.
      eq_rebuild_gesture_depth(shared);
    }
    return processor;
  }
  static void process_block(Processor& processor, Shared& shared, const clap::Process& process) {
    eq_process_block(processor, shared, process);
  }
  static ParamTable params() { return eq_param_table(); }
  // Every value reads as its row writes it (two decimals); text is taken whole.
  static std::string format_value(uint32_t id, double v) { return table_value_text(eq_param_table(), id, v); }
  static std::optional<double> parse_text(uint32_t, std::string_view text) { return parse_decimal(text, false); }

  // Meters and spectra are measured only while a window is open.
  static constexpr PluginHooks<Shared, Processor> hooks{
      .reset = [](Processor& processor) { eq_reset_processor(processor); },
      .apply_host_events =
          [](Shared& shared, const clap::InputEvents& in) {
            eq_apply_host_events(shared, in, nullptr);
            eq_announce_changes(shared);
          },
      .on_editor_opened = [](Shared& shared,
                             const SharedFlag&) { shared.editor_open.store(true, std::memory_order_relaxed); },
      .on_editor_hidden = [](Shared& shared) { shared.editor_open.store(false, std::memory_order_relaxed); },
      .on_editor_destroyed =
          [](Shared& shared) {
            shared.editor_open.store(false, std::memory_order_relaxed);
            eq_end_editor_gestures(shared);
          },
      .state_version = kEqStateVersion,
      .save_state = [](Shared& shared) { return eq_state_to_bytes(shared.params); },
      .load_state = [](Shared& shared, std::span<const uint8_t> bytes) { return eq_load_state(shared, bytes); },
      // Publishes a spectrum and its band curve; the claim writes an empty curve.
      .billboard =
          BillboardClaim{.kind = 0, .content_flags = kContentSpectrum | kContentCurve, .with_initial_curve = true},
      // The editor leaves this instance out of the others it lists.
      .billboard_claimed =
          [](Shared& shared, const BillboardEntry& entry) {
            shared.billboard_slot.store(entry.slot_index, std::memory_order_relaxed);
          },
      .gui_available = [] { return !equalizer_gui_disabled(); },
      .audio_ports_ext = [] { return &kAudioPorts; },
      .tail_ext = [] { return &kTail; },
      .latency_ext = [] { return &kLatency; },
  };
};

using Wrapper = PluginWrapper<EqualizerTraits>;

EqShared& shared_of(const clap_plugin_t* plugin) { return *Wrapper::instance_of(plugin)->shared; }

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<EqualizerTraits, install_eq_editor>(host, plugin_id);
}

}  // namespace orvane::equalizer
