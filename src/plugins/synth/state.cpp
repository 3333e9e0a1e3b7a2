#include "plugins/synth/state.h"

#include <array>
#include <filesystem>
#include <limits>

#include "common/framework/log.h"
#include "common/framework/resource_dir.h"
#include "plugins/synth/param_store.h"
#include "plugins/synth/param_table.h"
#include "plugins/synth/resource_dir.h"

namespace orvane::synth {

void store_loaded_values(SynthSharedState& shared, const std::array<double, kSynthParamCount>& values) {
  for (uint32_t id = 0; id < kSynthParamCount; ++id) {
    if (synth_param_slot(id) == kSynthNoSlot) continue;
    // A row's value is held to its range (and a stepped row's to its steps):
    // get_value never reports what the host could not have set. Reserved ids
    // keep theirs.
    const ParamSpec* spec = shared.params.find(id);
    shared.params.store_raw(id, spec != nullptr ? load_param_value(*spec, values[id]) : values[id]);
  }
}

std::string synth_state_save(SynthSharedState& shared) {
  SynthPluginState state;
  state.version = 1;
  state.params.resize(kSynthParamCount);
  for (uint32_t id = 0; id < kSynthParamCount; ++id) {
    state.params[id] = synth_param_slot(id) != kSynthNoSlot ? shared.params.get(id) : 0.0;
  }
  for (size_t slot = 0; slot < kSynthOscCount; ++slot) {
    const std::optional<std::string> path = shared.wavetable_path(slot);
    if (path) state.wavetable_paths.emplace_back(static_cast<uint8_t>(slot), portable_wavetable_path(shared, *path));
  }
  return write_plugin_state(state);
}

bool synth_state_load(SynthSharedState& shared, std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Result<SynthPluginState> parsed = read_plugin_state(text);
  if (!parsed) return false;
  const SynthPluginState& state = *parsed;

  std::array<double, kSynthParamCount> values{};
  shared.load_values(values);
  const std::array<double, kSynthParamCount> defaults = default_param_values();
  const size_t given = state.params.size();
  for (size_t id = 0; id < given && id < kSynthParamCount; ++id) {
    if (synth_param_slot(static_cast<uint32_t>(id)) == kSynthNoSlot) continue;
    values[id] = state.params[id].value_or(defaults[id]);
  }
  // States from before the oscillator envelopes existed: each starts as a
  // copy of the amplifier envelope.
  for (size_t id = 720; id <= 731; ++id) {
    if (id >= given) values[id] = values[46 + (id - 720) % 4];
  }
  migrate_osc_types(values);
  store_loaded_values(shared, values);

  for (size_t slot = 0; slot < kSynthOscCount; ++slot) synth_lock_slot(shared, slot, nullptr, std::nullopt);
  load_custom_wavetables(shared, state.wavetable_paths);
  shared.mark_loaded();
  return true;
}

std::vector<std::pair<std::string, std::string>> custom_wavetable_entries(
    std::span<const std::pair<uint8_t, std::string>> entries) {
  static constexpr std::array<std::string_view, kSynthOscCount> kKeys = {"osc1", "osc2", "osc3"};
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [slot, path] : entries) {
    if (slot < kSynthOscCount) out.emplace_back(std::string(kKeys[slot]), path);
  }
  return out;
}

void load_custom_wavetables(SynthSharedState& shared, std::span<const std::pair<uint8_t, std::string>> entries) {
  shared.failures.begin();
  for (const auto& [slot, path] : entries) {
    if (slot >= kSynthOscCount) continue;
    const std::filesystem::path file = resolve_wavetable_path(shared, path);
    auto loaded = load_custom_wavetable(file);
    if (loaded.ok()) {
      // The path as the state or preset gives it, not the resolved one.
      synth_lock_slot(shared, slot, *loaded, path);
    } else {
      // The slot stays silent but keeps the path, so the next save names the
      // same file and a load after the file is back plays it.
      synth_lock_slot(shared, slot, nullptr, path);
      report_file_failure(&shared.params.notifier, &shared.failures, kSynthLogTarget, LogLevel::Warn, kWavetableFailure,
                          path_to_text(file), loaded.error().text());
    }
    shared.params.store_raw(static_cast<uint32_t>(kOscWavetableId + slot), kCustomWavetableValue);
  }
}

}  // namespace orvane::synth
