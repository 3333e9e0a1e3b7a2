#include "plugins/kick/plugin.h"

#include <algorithm>

#include "common/framework/placeholder.h"
#include "plugins/plugin_common.h"

namespace orvane::kick {

namespace {

constexpr const char* kFeatures[] = {"instrument", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.kick", "Orvane Kick", "Orvane", "", "", "", "0.2.0", "Percussive synthesizer CLAP plugin", kFeatures,
};
constexpr const char* kInputNames[] = {""};
constexpr const char* kOutputNames[] = {"Main"};

struct KickTraits : SpectrumPlaceholderTraits<KickTraits> {
  static constexpr std::string_view key = "kick";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.note_ports = true, .note_name = true};
  static constexpr PortLayout ports{{"mono", {}, 0, 0}, {"mono", kOutputNames, 1, 1}};
  static constexpr GuiInfo gui{1024, 760, "Orvane Kick", EditorMode::Embedded, false, false, false};
  static constexpr GuiBehaviour gui_behaviour{false, false, false, true};
  static constexpr BillboardClaim billboard{9, kContentSpectrum, false};

  // The mono block: the kick's mono mix, the signal on its first output channel.
  static void mix_to_mono(const clap_audio_buffer_t& out, uint32_t frames, float* mono) {
    const float* src = out.channel_count > 0 ? out.data32[0] : nullptr;
    if (src == nullptr) {
      std::fill_n(mono, frames, 0.0f);
    } else {
      std::copy_n(src, frames, mono);
    }
  }

  static const clap_plugin_note_name_t* note_name_ext() { return &kNoNoteNames; }
};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return PluginWrapper<KickTraits>::create(host, plugin_id);
}

}  // namespace orvane::kick
