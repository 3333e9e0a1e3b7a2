#include "plugins/equalizer/presets.h"

#include "common/framework/preset_actions.h"
#include "plugins/equalizer/state.h"

namespace orvane::equalizer {

Result<void> eq_preset_save(const EqShared& shared, const std::filesystem::path& path) {
  return save_param_preset(shared.params, kEqPresetFormat, path);
}

std::string eq_preset_text(const EqShared& shared) {
  return preset_file_text(kEqPresetFormat, std::nullopt, params_to_name_map(shared.params));
}

Result<void> eq_preset_load(EqShared& shared, const std::filesystem::path& path) {
  Result<PresetEnvelope> preset = read_preset_file(path, kEqPresetFormat);
  if (!preset) return Error{preset.error()};
  eq_apply_preset(shared, *preset);
  return {};
}

void eq_apply_preset(EqShared& shared, const PresetEnvelope& preset) {
  eq_apply_values(shared, preset.state);
  // A preset may change the ports and the latency: the host is asked to look
  // again whatever they were (a restart while active), and what it hears is
  // noted so that a later change is told once. The notifier calls the host on
  // its main thread, in the order layout, latency, values, dirty mark; all 526
  // values changed, so the host rereads them.
  HostNotifier& notifier = shared.params.notifier;
  notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_LIST);
  notifier.post(HostNotifier::kLatencyChanged);
  eq_note_announced(shared);
  notify_values_reloaded(shared.params);
}

}  // namespace orvane::equalizer
