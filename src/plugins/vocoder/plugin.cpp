#include "plugins/vocoder/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::vocoder {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.vocoder", "Orvane Vocoder", "Orvane", "", "Orvane", "Orvane", "0.1.0", "Stereo vocoder", kFeatures,
};
constexpr const char* kInputNames[] = {"in_l"};
constexpr const char* kOutputNames[] = {"in_l"};

struct VocoderTraits : PlaceholderTraits<VocoderTraits> {
  static constexpr std::string_view key = "vocoder";
  static std::string format_value(uint32_t id, double v) { return format_param_value(id, v); }
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{{"mono", kInputNames, 1, 1}, {"mono", kOutputNames, 1, 1}};
  static constexpr GuiInfo gui{440, 240, "Orvane Vocoder", EditorMode::ReferenceOnly, false, false, true};
  static const clap_plugin_tail_t* tail_ext() { return &FixedTailExtension<960000>::table; }
};

}  // namespace

std::string format_param_value(uint32_t id, double v) {
  return id == 0 ? format_fixed(v, 2) : format_shortest(v * 100.0) + "%";
}

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<VocoderTraits>::create(host, plugin_id);
}

}  // namespace orvane::vocoder
