#include "plugins/modeler/presets.h"

#include "common/base/file_read.h"
#include "common/framework/preset_files.h"
#include "common/framework/resource_dir.h"
#include "plugins/modeler/shared_state.h"

namespace orvane::modeler {

namespace {
// Far above any record; a larger file is not a preset.
constexpr uint64_t kMaxPresetBytes = 16u << 20;
}  // namespace

std::string modeler_preset_text(const PluginState& state) {
  std::string out;
  json::Writer w(out, json::Writer::Style::Pretty);
  w.begin_object();
  w.key("format");
  w.string(kModelerPresetFormat);
  w.key("version");
  w.unsigned_integer(1);
  w.key("state");
  w.begin_object();
  write_state_members(w, state);
  w.end_object();
  w.end_object();
  return out;
}

Result<PluginState> modeler_preset_parse(std::string_view text, std::string_view where) {
  PluginState state;
  Result<PresetHeader> header =
      read_preset_text_with(text, kModelerPresetFormat, where, [&](const json::Value& v) -> Result<void> {
        Result<PluginState> s = read_state_value(v);
        if (!s) return Error{s.error()};
        state = std::move(*s);
        return {};
      });
  if (!header) return Error{header.error()};
  return state;
}

Result<void> modeler_save_preset(ModelerShared& shared, const std::filesystem::path& path) {
  Result<void> written = replace_file_atomically(path, modeler_preset_text(capture_state(shared)));
  if (!written) return make_error("failed to write " + path_to_text(path) + ": " + written.error());
  return {};
}

Result<void> modeler_load_preset(ModelerShared& shared, const std::filesystem::path& path) {
  const std::string place = path_to_text(path);
  Result<std::string> text = read_regular_file(path, kMaxPresetBytes);
  if (!text) return make_error("failed to read " + place + ": " + text.error());
  Result<PluginState> state = modeler_preset_parse(*text, place);
  if (!state) return Error{state.error()};
  apply_state(shared, std::move(*state));
  notify_values_reloaded(shared.params);
  return {};
}

}  // namespace orvane::modeler
