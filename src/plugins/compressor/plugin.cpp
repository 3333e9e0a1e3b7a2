#include "plugins/compressor/plugin.h"

#include "common/framework/channel_layout.h"
#include "common/framework/guarded.h"
#include "common/framework/effect_traits.h"
#include "common/framework/ports_ext.h"
#include "plugins/compressor/editor/install.h"
#include "plugins/compressor/processor.h"
#include "plugins/compressor/shared_state.h"
#include "plugins/plugin_common.h"
#include "plugins/module_info.h"

namespace orvane::compressor {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "compressor", "mono", "stereo", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.compressor",
    .name = "Orvane Compressor",
    .description = "Compressor with sidechain filtering, for mono or stereo tracks",
    .features = kFeatures,
});

struct CompressorTraits : EffectTraits<CompressorShared, CompressorProcessor, format_param_value, parse_param_text> {
  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.latency = true};
  // The port callbacks answer from the channel count; these are not read.
  static constexpr PortLayout ports{};
  static constexpr GuiInfo gui{
      .width = 1024,
      .height = 720,
      .title = kPluginTitle,
  };

  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return compressor_new_processor(args.sample_rate, args.max_frames, args.billboard);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    compressor::process_block(proc, shared, process);
  }
  static ParamTable params() { return compressor_param_table(); }
  static const clap_plugin_audio_ports_t* audio_ports();
  static const clap_plugin_latency_t* latency();
  static constexpr Hooks hooks{
      .reset = [](Processor& proc) { compressor_reset(proc); },
      .after_host_value = [](Shared& shared, uint32_t id,
                             bool changed) { compressor_after_host_value(shared, id, changed); },
      .save_state = [](Shared& shared) { return compressor_save_state(shared); },
      .load_state = compressor_load_state,
      // Publishes the bands' gain reductions, which its editor's bars and
      // gain curve show.
      .billboard = BillboardClaim{.kind = 2, .content_flags = kContentBandValues},
      .billboard_claimed =
          [](Shared& shared, const BillboardEntry& entry) {
            shared.billboard_slot.store(entry.slot_index, std::memory_order_relaxed);
          },
      .audio_ports_ext = audio_ports,
      .latency_ext = latency,
  };
};

using Wrapper = PluginWrapper<CompressorTraits>;

// The lookahead's delay of the audio path, in samples at the activation rate.
uint32_t latency_get(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return 0;
  return compressor_latency(*Wrapper::instance_of(plugin)->shared);
}

constexpr clap_plugin_latency_t kLatency = {guarded<latency_get>};

const clap_plugin_audio_ports_t* CompressorTraits::audio_ports() { return &LayoutAudioPortsExtension<Wrapper>::table; }
const clap_plugin_latency_t* CompressorTraits::latency() { return &kLatency; }

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<CompressorTraits, install_compressor_editor>(host, plugin_id);
}

CompressorShared& compressor_shared_of(const clap_plugin_t* plugin) { return *Wrapper::instance_of(plugin)->shared; }

}  // namespace orvane::compressor
