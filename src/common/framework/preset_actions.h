// Saving and loading parameter presets, and the preset row every editor shows:
// a name field, the list of presets, a selection and a status line.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/base/result.h"
#include "common/framework/channel_layout.h"
#include "common/framework/param_store.h"

namespace orvane {

// The preset row of an editor's state.
struct PresetPanel {
  std::string name;                  // the name field
  std::vector<std::string> presets;  // the names in the preset directory
  std::optional<std::string> selected;
  std::optional<std::string> status;  // one-line status message
  std::string key;                    // the plug-in's preset key ("chorus", "eq")
};

namespace preset_message {
struct NameChanged {
  std::string text;
};
struct Selected {
  std::string name;
};
struct Save {};
struct Load {};
struct Delete {};
}  // namespace preset_message

using PresetMessage = std::variant<preset_message::NameChanged, preset_message::Selected, preset_message::Save,
                                   preset_message::Load, preset_message::Delete>;

// How a plug-in saves and loads one preset file; both answer an error text
// for the status line.
struct PresetOps {
  std::function<Result<void>(const std::filesystem::path&)> save;
  std::function<Result<void>(const std::filesystem::path&)> load;
};

// Lists the panel's directory again; keeps the selection only while its file
// is still listed.
void refresh_preset_list(PresetPanel& panel);

// One preset action of the editor (runs on the editor's window thread).
void handle_preset_action(PresetPanel& panel, const PresetMessage& message, const PresetOps& ops);

// A preset load that runs on a worker, for a plug-in whose load reads and
// builds more than a window frame allows: the selection it loads, its file
// and the load. It holds what the load uses, so it may outlive the window.
struct PresetLoadJob {
  std::string stem;
  std::filesystem::path path;
  std::function<Result<void>(const std::filesystem::path&)> load;

  // Runs the load (on the worker): none when the preset loaded, else its
  // error text.
  std::optional<std::string> run() const;
};

// The Load action of a row whose load runs as a job (window thread): none
// without a selection (the status line says so) or while the row's last
// load still runs (`loading`); else the job of the selection, and `loading`
// is set until finish_preset_load.
std::optional<PresetLoadJob> begin_preset_load(PresetPanel& panel, bool& loading, const PresetOps& ops);

// A job's answer, back on the window thread: the status line says how the
// load of `stem` went, and the row may load again.
void finish_preset_load(PresetPanel& panel, bool& loading, const std::string& stem,
                        const std::optional<std::string>& error);

// Writes every parameter value of the store as a preset.
Result<void> save_param_preset(const ParamStore& store, std::string_view format, const std::filesystem::path& path);

// Reads a preset into the store: every row takes the preset's value or its
// default, both normalised by the store's rule; then the host is told to
// reread the values and that the state changed. Nothing changes when the file cannot be used.
Result<void> load_param_preset(ParamStore& store, std::string_view format, const std::filesystem::path& path);

// load_param_preset for plug-ins with a mono/stereo layout whose processor
// re-reads values when the change counter moves.
Result<void> load_layout_param_preset(ParamStore& store, ChannelLayout& layout, std::string_view format,
                                      const std::filesystem::path& path);

}  // namespace orvane
