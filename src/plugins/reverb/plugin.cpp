#include "plugins/reverb/plugin.h"

#include <cmath>

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"
#include "plugins/reverb/state.h"

namespace orvane::reverb {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "mono", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.reverb", "Orvane Reverb", "Orvane", "", "Orvane", "Orvane", "0.1.0", "Modulated feedback-delay reverb with 22 modes", kFeatures,
};
constexpr const char* kInputNames[] = {"Stereo In"};
constexpr const char* kOutputNames[] = {"Stereo Out"};

struct ReverbTraits : PlaceholderTraits<ReverbTraits> {
  using Shared = PlaceholderLayoutShared;
  static std::shared_ptr<Shared> new_shared_state() {
    return std::make_shared<Shared>(params(), ParamRule::Standard);
  }
  static void after_host_value(Shared& shared, uint32_t id, bool) {
    after_channels_host_value(shared.params, shared.layout, id);
  }
  static constexpr std::string_view key = "reverb";
  static bool load_state(Shared& shared, std::span<const uint8_t> bytes) {
    return load_reverb_state(shared.params, shared.layout, bytes);
  }
  // The value is made finite and normalised before it is shown.
  static std::string format_value(uint32_t id, double v) {
    const ParamSpec& spec = params()[id];
    return format_fixed(normalize_param(spec, std::isfinite(v) ? v : spec.default_value), 2);
  }
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{{"stereo", kInputNames, 1, 2}, {"stereo", kOutputNames, 1, 2}};
  static constexpr GuiInfo gui{900, 570, "Orvane Reverb", EditorMode::Embedded, false, true, true};
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<ReverbTraits>::create(host, plugin_id);
}

}  // namespace orvane::reverb
