// The sample player's window: the frame (zone list, centre page, output meter,
// file browser and the dividers between them), the instrument page with its
// status, files, log, key map, parameter panels and output buses, the headers
// of the zone and group pages, and the program the editor runtime runs.
//
// Views are pure: rebuilt after every message from the editor's state and the
// player's shared record. What is costly and mostly unchanged between two
// views is kept under keys of what it shows: the zone list's rows and
// sections, and the key map's layers. Shared lists are held by their
// published snapshot (one reference count), never copied record by record;
// the status, path, presets and log are copied under their own locks, one at
// a time, and only the log's last lines.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/sampler/editor/install.h"
#include "plugins/sampler/editor/editor.h"
#include "plugins/sampler/editor/panels.h"
#include "ui/subscription.h"
#include "plugins/sampler/plugin.h"

namespace orvane::sampler::editor {

// ---- the whole window ------------------------------------------------------------------

// The element tree of the window for the state as it stands.
Element sampler_view(const State& state);

// The window's event sources: the change tick, the panel keys and, while no
// sample editor is open, dropped instrument files and the list shortcuts.
ui::Subscription<Message> sampler_subscription(const State& state);

// ---- the frame -------------------------------------------------------------------------

// The grip between a side panel and the centre: side 0 right of the zone
// list, 1 left of the browser. 6 wide.
Element panel_divider(uint8_t side);
inline constexpr float kDividerWidth = 6.0f;

// The stereo meter of the main output, `meter_width(2)` (14) wide.
Element output_meter(const State& state);

// ---- the instrument page ---------------------------------------------------------------

// The final component of the path ("Instrument" without one).
std::string instrument_file_label(const std::optional<std::string>& path);

// The status row's texts and flags for a load status.
struct StatusLine {
  std::string title;
  std::string detail;
  bool busy = false;
  bool error = false;
};
StatusLine status_line(const LoadStatus& status, const std::optional<std::string>& instrument_path);

// The text of one SF2 preset in the picker: "bank:program name".
std::string sf2_preset_label(const Sf2PresetChoice& preset);
// The presets as a player looks for them: by bank, then program.
std::vector<Sf2PresetChoice> sf2_presets_in_order(std::vector<Sf2PresetChoice> presets);

// The newest `count` log lines, oldest first (copied under the log's lock).
std::vector<std::string> last_log_lines(SamplerSharedState& shared, std::size_t count = 8);

// The labelled control of one parameter: a knob cell, or a checkbox for an
// on/off parameter.
Element param_knob(const State& state, uint16_t id, const std::string& label);
// Whether the armed LFO modulates `id` (its knob is then highlighted).
bool is_mod_target(const State& state, uint16_t id);
// An envelope editor bound to four parameters (attack, decay, sustain, release).
Element adsr_param_editor(const State& state, std::array<uint16_t, 4> ids);
// The nine filter-type cells of the filter whose type parameter is `id`.
Element filter_type_selector(const State& state, uint16_t id);
// "Filter 1" / "Filter 2".
Element filter_page_picker(const State& state);
// The pitch-bend range: one two-value knob over Bend Down and Bend Up.
Element bend_cell(const State& state);
// The text under a knob: no decimals for a step of at least 1, else two.
std::string knob_value_text(double value, double step);

// The filter types the cells offer, in their order.
inline constexpr std::array<uint8_t, 9> kFilterCellTypes = {1, 3, 2, 4, 5, 8, 18, 19, 20};
// The LFO shapes the shape list offers, by code.
inline constexpr std::array<const char*, 10> kLfoShapeNames = {"Sine", "Triangle", "Saw", "Ramp", "Square",
                                                               "S&H",  "Noise",    "Env", "Step", "MSEG"};

// The outputs panel: every bus but the main one, renamed and removed in place.
Element outputs_panel(const BusNames& names);
// A bus index as the panel shows it: at least two digits.
std::string bus_index_text(std::size_t index);

// ---- what a tick compares ----------------------------------------------------------------

// Everything the window shows that changes without a message of its own: a
// tick rebuilds the view only when this differs from the last one.
struct ShownStamp {
  const void* zones = nullptr;
  const void* groups = nullptr;
  const void* buses = nullptr;
  const void* built = nullptr;  // the instrument last built: a rebuild landed
  uint64_t layout_generation = 0;
  uint64_t edit_generation = 0;
  uint64_t change_counter = 0;
  uint64_t status = 0;     // a hash of the load status
  uint64_t log = 0;        // the log's length and last line
  uint64_t files = 0;      // the instrument path, the SF2 presets and the chosen one
  int32_t meter_left = 0;  // tenths of a dB, clamped to the meter's scale
  int32_t meter_right = 0;
  bool operator==(const ShownStamp&) const = default;
};
ShownStamp shown_stamp(SamplerSharedState& shared);

// ---- the program ---------------------------------------------------------------------------

// The editor program the window runs: the state, its update, the view and the
// subscriptions; it ends every open gesture before the window goes.
class SamplerEditor {
 public:
  using Message = editor::Message;

  explicit SamplerEditor(std::shared_ptr<SamplerSharedState> shared, StateOptions options = {});

  ui::Task<Message> boot_task() { return sampler_start(*state_); }
  ui::Task<Message> update(Message m) { return sampler_update(*state_, std::move(m)); }
  ui::Element<Message> view() const { return sampler_view(*state_); }
  ui::Subscription<Message> subscription() const { return sampler_subscription(*state_); }
  std::string title() const { return kPluginTitle; }
  void end_gestures();

  State& state() { return *state_; }
  const State& state() const { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

}  // namespace orvane::sampler::editor
