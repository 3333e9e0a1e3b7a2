#include "plugins/limiter/plugin.h"

#include <mutex>

#include "common/framework/channel_layout.h"
#include "common/framework/guarded.h"
#include "common/framework/plugin_wrapper.h"
#include "plugins/limiter/editor/editor.h"
#include "plugins/limiter/processor.h"
#include "plugins/limiter/shared_state.h"
#include "plugins/module_info.h"

namespace orvane::limiter {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "limiter", "mono", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.limiter", "Orvane Limiter", kModuleVendor, "", "", "", kModuleVersion,
    "Lookahead peak limiter", kFeatures,
};

struct LimiterTraits {
  using Shared = LimiterShared;
  using Processor = LimiterProcessor;

  static constexpr std::string_view key = "limiter";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.latency = true};
  // The port callbacks answer from the channel count; these are not read.
  static constexpr PortLayout ports{};
  static constexpr GuiInfo gui{900, 520, "Orvane Limiter", false, true, true};

  static std::shared_ptr<Shared> new_shared_state() { return std::make_shared<Shared>(); }
  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return limiter_new_processor(args.sample_rate, args.max_frames);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    limiter::process_block(proc, shared, process);
  }
  static void reset(Processor& proc) { limiter_reset(proc); }
  static ParamTable params() { return limiter_param_table(); }
  static void apply_host_events(Shared& shared, const clap::InputEvents& in) { limiter_apply_host_events(shared, in); }
  static std::string format_value(uint32_t id, double v) { return format_param_value(id, v); }
  static std::optional<double> parse_text(uint32_t id, std::string_view text) { return parse_param_text(id, text); }
  static std::string save_state(Shared& shared) { return limiter_save_state(shared); }
  static bool load_state(Shared& shared, std::span<const uint8_t> bytes) { return limiter_load_state(shared, bytes); }
  static const clap_plugin_audio_ports_t* audio_ports_ext();
  static const clap_plugin_latency_t* latency_ext();
};

using Wrapper = PluginWrapper<LimiterTraits>;

// The lookahead's delay of the audio path plus the fixed 8 samples, at the
// sample rate of the last activation (48000 before the first).
uint32_t latency_get(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return 0;
  return limiter_latency(*Wrapper::instance_of(plugin)->shared);
}

constexpr clap_plugin_latency_t kLatency = {guarded<latency_get>};

const clap_plugin_audio_ports_t* LimiterTraits::audio_ports_ext() { return &LayoutAudioPortsExtension<Wrapper>::table; }
const clap_plugin_latency_t* LimiterTraits::latency_ext() { return &kLatency; }

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  // The editor's window launcher, installed before any window of ours opens.
  static std::once_flag editor_installed;
  std::call_once(editor_installed, install_limiter_editor);
  return Wrapper::create(host, plugin_id);
}

LimiterShared& limiter_shared_of(const clap_plugin_t* plugin) { return *Wrapper::instance_of(plugin)->shared; }

}  // namespace orvane::limiter
