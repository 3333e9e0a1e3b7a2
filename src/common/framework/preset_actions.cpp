#include "common/framework/preset_actions.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/base/text.h"
#include "common/framework/preset_files.h"

namespace orvane {

namespace {

constexpr char kNoSelection[] = "Select a preset first";

std::string loaded_status(const std::string& stem) { return "Loaded '" + stem + "'"; }

struct ActionVisitor {
  PresetPanel& panel;
  const PresetOps& ops;

  void operator()(const preset_message::NameChanged& m) const { panel.name = m.text; }

  void operator()(const preset_message::Selected& m) const {
    panel.selected = m.name;
    panel.name = m.name;
  }

  void operator()(const preset_message::Save&) const {
    const std::string trimmed(trim_unicode_white_space(panel.name));
    if (trimmed.empty()) {
      panel.status = "Enter a preset name";
      return;
    }
    const Result<void> saved = ops.save(preset_path(panel.key, sanitize_preset_name(trimmed)));
    if (!saved) {
      panel.status = saved.error();
      return;
    }
    panel.status = "Saved '" + trimmed + "'";
    refresh_preset_list(panel);
  }

  void operator()(const preset_message::Load&) const {
    if (!panel.selected) {
      panel.status = kNoSelection;
      return;
    }
    const Result<void> loaded = ops.load(preset_path(panel.key, *panel.selected));
    panel.status = loaded ? loaded_status(*panel.selected) : loaded.error();
  }

  void operator()(const preset_message::Delete&) const {
    if (!panel.selected) {
      panel.status = kNoSelection;
      return;
    }
    const std::filesystem::path path = preset_path(panel.key, *panel.selected);
    if (::unlink(path.c_str()) != 0) {
      panel.status = "failed to delete '" + *panel.selected + "': " + os_error_text(errno);
      return;
    }
    panel.status = "Deleted '" + *panel.selected + "'";
    refresh_preset_list(panel);
  }
};

// Every row from the preset, or its default; both normalised.
void apply_preset_state(ParamStore& store, const ParamMap& state) {
  for (const ParamSpec& spec : store.table()) {
    const auto it = state.find(spec.key());
    set_param(store, spec.id, it != state.end() ? it->second : spec.default_value, false);
  }
}

}  // namespace

void refresh_preset_list(PresetPanel& panel) {
  // A panel's status line is there from the first listing on, empty until
  // there is something to say: the row under it keeps its room, so a message
  // appearing moves nothing in the window.
  if (!panel.status) panel.status = std::string();
  panel.presets = list_presets(panel.key);
  if (panel.selected && std::find(panel.presets.begin(), panel.presets.end(), *panel.selected) == panel.presets.end()) {
    panel.selected.reset();
  }
}

void handle_preset_action(PresetPanel& panel, const PresetMessage& message, const PresetOps& ops) {
  std::visit(ActionVisitor{panel, ops}, message);
}

std::optional<std::string> PresetLoadJob::run() const {
  const Result<void> loaded = load(path);
  if (loaded) return std::nullopt;
  return loaded.error();
}

std::optional<PresetLoadJob> begin_preset_load(PresetPanel& panel, bool& loading, const PresetOps& ops) {
  if (!panel.selected) {
    panel.status = kNoSelection;
    return std::nullopt;
  }
  if (loading) return std::nullopt;
  loading = true;
  return PresetLoadJob{*panel.selected, preset_path(panel.key, *panel.selected), ops.load};
}

void finish_preset_load(PresetPanel& panel, bool& loading, const std::string& stem,
                        const std::optional<std::string>& error) {
  loading = false;
  panel.status = error ? *error : loaded_status(stem);
}

Result<void> save_param_preset(const ParamStore& store, std::string_view format, const std::filesystem::path& path) {
  return write_preset_file(path, format, std::nullopt, params_to_name_map(store));
}

Result<void> load_param_preset(ParamStore& store, std::string_view format, const std::filesystem::path& path) {
  Result<PresetEnvelope> env = read_preset_file(path, format);
  if (!env) return Error{env.error()};
  apply_preset_state(store, env->state);
  notify_values_reloaded(store);
  return {};
}

Result<void> load_layout_param_preset(ParamStore& store, ChannelLayout& layout, std::string_view format,
                                      const std::filesystem::path& path) {
  Result<void> loaded = load_param_preset(store, format, path);
  if (loaded) layout.change_counter.fetch_add(1);
  return loaded;
}

}  // namespace orvane
