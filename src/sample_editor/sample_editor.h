// The sample editor: one clip as a waveform with a timeline, a selection with
// crossfade handles, markers and a preview cursor, whose fades, gain steps,
// reversal, deletion and silencing are non-destructive edits with undo.
//
// A host editor embeds it (window thread only; nothing here is global):
//
//   sample_editor::State ed;                             // preferences read from config.toml
//   editor_set_selection(ed, loop, std::pair{s, e});     // the zone's loop, optional
//   auto task = editor_apply_payload(ed, payload);       // loads on the executor -> DocumentLoaded
//   // every editor message (from the view, the subscription or a task), wrapped by the host:
//   if (auto action = editor_edit_action(ed, m)) ...     // an edit the host may record itself
//   auto next = editor_update(ed, std::move(m));         // run `next`, route its messages back
//   editor_view(ed);                                     // the embedded layout
//   editor_subscription(ed);                             // shortcuts, close requests, 40 ms tick
//   editor_play_range(ed);                               // what Play should play
//
// Tasks are one-shot: each yields once to the executor, works and delivers
// one message. Dropping the state drops nothing the tasks need: the load task
// holds its own reference to the payload's samples, and the close question's
// dialog program is killed and reaped when its task is dropped.
//
// The update never blocks and never fails: refusals and errors become the
// status line. This is the embedded build: opening, saving and marker export
// are refused with fixed texts, and the editor never becomes ready (no
// keyboard shortcuts) unless LoadInitialFile is sent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "sample_editor/document.h"
#include "sample_editor/messages.h"
#include "sample_editor/preferences.h"
#include "ui/subscription.h"
#include "ui/task.h"
#include "ui/widget.h"

namespace orvane::sample_editor {

struct AddMarkerDialog {
  std::string name;
  uint64_t frame = 0;
};
struct DetectMarkersDialog {
  std::string threshold_text = "-60.0";
  std::string silent_samples_text = "1000";
};
struct ExportDialog {
  std::optional<std::string> directory;
  uint8_t bit_depth_index = 0;
  uint8_t format = 0;
  uint8_t sample_rate_index = 0;
};
// The close question asked in the window itself, when no desktop dialog
// program could ask it.
struct QuestionPanel {
  uint64_t window = 0;
};

// Where the close question is asked: desktop programs found on `search_path`
// (PATH when none), else the window's own panel.
struct QuestionService {
  std::optional<std::string> search_path;
};

struct State {
  std::optional<uint64_t> drag_anchor;
  std::optional<std::pair<uint64_t, uint64_t>> selection;
  std::optional<uint64_t> pending_close;
  // Shared so a task or a view may hold it; replaced, never changed, by a load.
  std::shared_ptr<Document> document;
  AudioPreferences audio_preferences = load_editor_config();
  EditHistory history;
  std::string status;
  std::optional<AddMarkerDialog> add_marker_dialog;
  std::optional<DetectMarkersDialog> detect_dialog;
  std::optional<PreferencesDialog> preferences_dialog;
  std::optional<ExportDialog> export_dialog;
  std::optional<QuestionPanel> question_panel;
  uint64_t playhead = 0;
  uint64_t crossfade_samples = 0;
  std::optional<std::pair<float, float>> zoom;
  float progress = 0.0f;
  bool ready = false;
  bool loading = false;
  bool preparing = false;
  bool playing = false;
  bool loop_enabled = false;
  QuestionService questions;
};

using Task = ui::Task<Message>;

Task update(State& state, Message message);
std::optional<uint64_t> frame_at_fraction(const State& state, float x);
std::string document_summary(const Document& doc);
// Whether a threshold or a silent-frame count text is one the detection takes.
std::optional<float> parse_threshold(std::string_view text);
std::optional<uint64_t> parse_count(std::string_view text);
// The document a load task builds from a payload (and optional region).
std::shared_ptr<Document> load_document(const EditorPayload& payload, std::optional<ClipRegion> region);

// ---- embedding entry points
Task editor_apply_payload(State& state, EditorPayload payload);
Task editor_update(State& state, Message message);
std::optional<AudioEditAction> editor_edit_action(const State& state, const Message& message);
void editor_set_selection(State& state, uint8_t loop, std::optional<std::pair<uint64_t, uint64_t>> range);
std::optional<std::pair<uint64_t, uint64_t>> editor_play_range(const State& state);
ui::Subscription<Message> editor_subscription(const State& state);
// Keyboard shortcuts: the message of a key press (Noop for the rest).
Message shortcut_message(const ui::input::KeyPressed& key);
// The shortcut of a window event: none for anything but a key press no
// widget took, and none for a press the key's automatic repeat made.
std::optional<Message> shortcut_event(const ui::RuntimeEvent& event);

// ---- view
struct ViewSwitches {
  bool show_menu_bar = false;
  bool show_level_meter = false;
  bool disable_play = false;
  bool show_loop_toggle = true;
  bool show_close_button = false;
};
ui::Element<Message> sample_editor_view(const State& state, ViewSwitches switches);
ui::Element<Message> editor_view(const State& state);
// Channel peak levels in dB over the 2048 frames from the playhead.
std::vector<float> playhead_levels(const State& state);
std::string time_readout_text(const State& state);

}  // namespace orvane::sample_editor
