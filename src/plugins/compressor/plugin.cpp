#include "plugins/compressor/plugin.h"

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::compressor {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "compressor", "mono", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.compressor", "Orvane Compressor", "Orvane", "", "Orvane", "Orvane", "0.1.0", "CLAP Compressor", kFeatures,
};
constexpr const char* kInputNames[] = {"Stereo In"};
constexpr const char* kOutputNames[] = {"Stereo Out"};

struct CompressorTraits : PlaceholderTraits<CompressorTraits> {
  using Shared = PlaceholderLayoutShared;
  static std::shared_ptr<Shared> new_shared_state() {
    return std::make_shared<Shared>(params(), ParamRule::Standard);
  }
  static void after_host_value(Shared& shared, uint32_t id, bool) {
    after_channels_host_value(shared.params, shared.layout, id);
  }
  static constexpr std::string_view key = "compressor";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{};
  static constexpr PortLayout ports{{"stereo", kInputNames, 1, 2}, {"stereo", kOutputNames, 1, 2}};
  static constexpr GuiInfo gui{1024, 720, "Orvane MB Compressor", EditorMode::Embedded, false, true, true};
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<CompressorTraits>::create(host, plugin_id);
}

}  // namespace orvane::compressor
