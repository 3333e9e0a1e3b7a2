#include "plugins/saturator/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::saturator {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.saturator", "Orvane Saturator", "Orvane", "", "Orvane", "Orvane", "0.1.0", "CLAP Saturator", kFeatures,
};
constexpr const char* kInputNames[] = {"Left", "Right"};
constexpr const char* kOutputNames[] = {"Left", "Right"};

struct SaturatorTraits : PlaceholderTraits<SaturatorTraits> {
  static constexpr std::string_view key = "saturator";
  static std::string format_value(uint32_t id, double v) { return format_param_value(id, v); }
  static std::optional<double> parse_text(uint32_t id, std::string_view text) { return parse_param_text(id, text); }
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{{"mono", kInputNames, 2, 1}, {"mono", kOutputNames, 2, 1}};
  static constexpr GuiInfo gui{480, 420, "Orvane Saturator", EditorMode::Embedded, false, true, true};
};

}  // namespace

std::string format_param_value(uint32_t id, double v) {
  return format_fixed(v, 2);
}

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  return parse_decimal(text, false);
}

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<SaturatorTraits>::create(host, plugin_id);
}

}  // namespace orvane::saturator
