#include "plugins/tuner/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::tuner {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "analyzer", "mono", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.tuner", "Orvane Tuner", "Orvane", "", "Orvane", "Orvane", "0.1.0", "Monophonic pitch tuner using YIN", kFeatures,
};
constexpr const char* kInputNames[] = {""};
constexpr const char* kOutputNames[] = {""};

struct TunerTraits : PlaceholderTraits<TunerTraits> {
  static constexpr std::string_view key = "tuner";
  static std::string format_value(uint32_t id, double v) { return format_param_value(id, v); }
  static std::optional<double> parse_text(uint32_t id, std::string_view text) { return parse_param_text(id, text); }
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{{"mono", kInputNames, 1, 1}, {"mono", kOutputNames, 1, 1}};
  static constexpr GuiInfo gui{420, 280, "Orvane Tuner", EditorMode::ReferenceOnly, false, false, true};
};

}  // namespace

std::string format_param_value(uint32_t id, double v) {
  return id == 0 ? format_fixed(v, 1) + " Hz" : format_fixed(v, 2);
}

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  return parse_decimal(text, true);
}

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<TunerTraits>::create(host, plugin_id);
}

}  // namespace orvane::tuner
