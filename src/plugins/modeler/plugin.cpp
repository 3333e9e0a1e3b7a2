#include "plugins/modeler/plugin.h"

#include <chrono>
#include <cmath>
#include <string>

#include "common/base/numeric.h"
#include "common/framework/guarded.h"
#include "common/framework/log.h"
#include "common/framework/effect_traits.h"
#include "plugins/modeler/editor/install.h"
#include "plugins/modeler/processor.h"
#include "plugins/modeler/resource_dir.h"
#include "plugins/modeler/state.h"
#include "plugins/plugin_common.h"
#include "plugins/module_info.h"

namespace orvane::modeler {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "distortion", "mono", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.modeler",
    .name = kPluginTitle,
    .description = "Neural amp modeler with impulse-response cabinet",
    .features = kFeatures,
});

uint32_t tail_get(const clap_plugin_t* plugin);
uint32_t latency_get(const clap_plugin_t* plugin);
constexpr clap_plugin_tail_t kTail = {guarded<tail_get>};
constexpr clap_plugin_latency_t kLatency = {guarded<latency_get>};
// How long destroy waits for the instance's background jobs; each ends within
// a fraction of a second of its stop.
constexpr std::chrono::seconds kJobStopLimit{10};

struct ModelerTraits {
  using Shared = ModelerShared;
  using Processor = ModelerProcessor;

  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.latency = true, .resource_directory = true};
  static constexpr PortLayout ports = main_ports(1);
  static constexpr GuiInfo gui{.width = 720, .height = 600, .title = kPluginTitle};

  static std::shared_ptr<Shared> new_shared_state() { return modeler_new_shared_state(); }
  static std::unique_ptr<Processor> new_processor(Shared& shared, const ActivateArgs& args) {
    return modeler_new_processor(shared, args.sample_rate, args.max_frames);
  }
  static void process_block(Processor& processor, Shared& shared, const clap::Process& process) {
    modeler_process(processor, shared, process);
  }
  static ParamTable params() { return modeler_param_table(); }
  static std::string save_state_bytes(Shared& shared) {
    PluginState state = capture_state(shared);
    emit_log(kModelerLogTarget, LogLevel::Info, "OrvaneModeler ext_state_save",
             {{"model_path", state.nam_path}, {"ir_path", state.ir_path}});
    make_paths_relative(state, shared.resource_directory.get());
    return state_stream_bytes(state);
  }
  // Nothing changes unless the whole stream parses.
  static bool load_state_bytes(Shared& shared, std::span<const uint8_t> bytes) {
    Result<PluginState> state = parse_state_stream(bytes);
    if (!state) {
      emit_log(kModelerLogTarget, LogLevel::Warn, "OrvaneModeler ext_state_load: parse failed", {{"e", state.error()}});
      return false;
    }
    emit_log(kModelerLogTarget, LogLevel::Info, "OrvaneModeler ext_state_load",
             {{"model_path", state->nam_path}, {"ir_path", state->ir_path}});
    resolve_relative_paths(*state, shared.resource_directory.get());
    apply_state(shared, std::move(*state));
    return true;
  }
  static std::string format_value(uint32_t id, double v) { return modeler_value_to_text(id, v); }
  static std::optional<double> parse_text(uint32_t id, std::string_view text) {
    return modeler_text_to_value(id, text);
  }

  // Runners and responses the audio thread let go of are freed here.
  static constexpr PluginHooks<Shared, Processor> hooks{
      .reset = [](Processor& processor) { modeler_reset(processor); },
      .on_main_thread = [](Shared& shared) { modeler_collect_returns(shared); },
      // Downloads, the login and restores' builds hold the instance's record:
      // asked to stop and awaited here, so none is at work once destroy returns.
      .on_destroy =
          [](Shared& shared) {
            if (!shared.jobs->stop_and_wait(kJobStopLimit))
              emit_log(kModelerLogTarget, LogLevel::Warn, "OrvaneModeler destroy: background jobs still running",
                       {{"count", std::to_string(shared.jobs->count())}});
          },
      .save_state = save_state_bytes,
      .load_state = load_state_bytes,
      .tail_ext = [] { return &kTail; },
      .latency_ext = [] { return &kLatency; },
      .resource_directory_ext = [] { return modeler_resource_directory_ext(); },
  };
};

using Wrapper = PluginWrapper<ModelerTraits>;

// Two seconds at the store's rate.
uint32_t tail_get(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return 0;
  const float rate = static_cast<float>(Wrapper::instance_of(plugin)->shared->params.sample_rate.load());
  return saturating_cast<uint32_t>(rate / 5.0f * 10.0f);
}

// What the audio thread holds, as the processor last stored it; 0 while no
// processor is active.
uint32_t latency_get(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return 0;
  auto* self = Wrapper::instance_of(plugin);
  if (self->processor.load(std::memory_order_acquire) == nullptr) return 0;
  return self->shared->latency();
}

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<ModelerTraits, install_modeler_editor>(host, plugin_id);
}

ModelerShared& modeler_shared_of(const clap_plugin_t* plugin) { return *Wrapper::instance_of(plugin)->shared; }

}  // namespace orvane::modeler
