#include "plugins/equalizer/plugin.h"

#include "common/framework/billboard.h"
#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::equalizer {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "equalizer", "mono", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.equalizer", "Orvane EQ", "Orvane", "", "", "", "0.1.0", "CLAP Equalizer", kFeatures,
};
constexpr const char* kInputNames[] = {"Stereo In"};
constexpr const char* kOutputNames[] = {"Stereo Out"};

struct EqualizerTraits : PlaceholderTraits<EqualizerTraits> {
  static constexpr std::string_view key = "equalizer";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.latency = true};
  static constexpr PortLayout ports{{"stereo", kInputNames, 1, 2}, {"stereo", kOutputNames, 1, 2}};
  static constexpr GuiInfo gui{1100, 740, "Orvane EQ", EditorMode::Embedded, true, false, true};
  // Publishes a spectrum and its band curve; the claim writes an empty curve.
  static constexpr BillboardClaim billboard{0, kContentSpectrum | kContentCurve, true};
  static const clap_plugin_latency_t* latency_ext() { return &kNoLatency; }
  static bool gui_available() { return !equalizer_gui_disabled(); }
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<EqualizerTraits>::create(host, plugin_id);
}

}  // namespace orvane::equalizer
