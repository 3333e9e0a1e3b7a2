#include "plugins/limiter/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/limiter/state.h"
#include "plugins/plugin_common.h"

namespace orvane::limiter {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.limiter", "Orvane Limiter", "Orvane", "", "Orvane", "Orvane", "0.1.0", "Orvane lookahead peak limiter", kFeatures,
};
constexpr const char* kInputNames[] = {"Stereo In"};
constexpr const char* kOutputNames[] = {"Stereo Out"};

struct LimiterTraits : PlaceholderTraits<LimiterTraits> {
  static constexpr std::string_view key = "limiter";
  static bool load_state(Shared& shared, std::span<const uint8_t> bytes) {
    return load_limiter_state(shared.params, bytes);
  }
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.latency = true};
  static constexpr PortLayout ports{{"stereo", kInputNames, 1, 2}, {"stereo", kOutputNames, 1, 2}};
  static constexpr GuiInfo gui{900, 520, "Orvane Limiter", EditorMode::Embedded, false, true, true};
  static const clap_plugin_latency_t* latency_ext() { return &kNoLatency; }
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<LimiterTraits>::create(host, plugin_id);
}

}  // namespace orvane::limiter
