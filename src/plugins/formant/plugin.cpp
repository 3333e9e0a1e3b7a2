#include "plugins/formant/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::formant {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.formant", "Orvane Formant", "Orvane", "", "Orvane", "Orvane", "0.1.0", "Stereo formant filter", kFeatures,
};
constexpr const char* kInputNames[] = {"in_l"};
constexpr const char* kOutputNames[] = {"in_l"};

struct FormantTraits : PlaceholderTraits<FormantTraits> {
  static constexpr std::string_view key = "formant";
  static std::string format_value(uint32_t id, double v) { return format_param_value(id, v); }
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{{"mono", kInputNames, 1, 1}, {"mono", kOutputNames, 1, 1}};
  static constexpr GuiInfo gui{440, 260, "Orvane Formant", EditorMode::ReferenceOnly, false, false, true};
  static const clap_plugin_tail_t* tail_ext() { return &FixedTailExtension<960000>::table; }
};

}  // namespace

std::string format_param_value(uint32_t id, double v) {
  switch (id) {
    case 0:
      return format_fixed(v, 2);
    case 1:
      return format_fixed(v, 1);
    default:
      return format_fixed(v, 1) + " dB";
  }
}

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<FormantTraits>::create(host, plugin_id);
}

}  // namespace orvane::formant
