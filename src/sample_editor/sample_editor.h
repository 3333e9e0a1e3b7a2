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

#include "common/base/variant_members.h"
#include "sample_editor/document.h"
#include "sample_editor/preferences.h"
#include "ui/subscription.h"
#include "ui/task.h"
#include "ui/widget.h"

namespace orvane::sample_editor {

// The clip a host hands over.
struct EditorPayload {
  std::string title;
  std::shared_ptr<const std::vector<float>> samples;  // interleaved
  uint64_t channels = 1;
  uint32_t sample_rate = 48000;
};

enum class QuestionAnswer : uint8_t { Yes, No, Cancel };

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

namespace msg {
#define ORVANE_SE_EMPTY(N)                     \
  struct N {                                   \
    bool operator==(const N&) const = default; \
  };
#define ORVANE_SE_ONE(N, T, F) \
  struct N {                   \
    T F{};                     \
  };
ORVANE_SE_EMPTY(Noop)
ORVANE_SE_ONE(UseSystemDevicesSet, bool, on)
ORVANE_SE_ONE(OutputDeviceSelected, AudioDeviceInfo, device)
ORVANE_SE_ONE(InputDeviceSelected, AudioDeviceInfo, device)
ORVANE_SE_ONE(SampleRateSelected, uint32_t, rate)
ORVANE_SE_ONE(BitDepthSelected, uint64_t, bits)
ORVANE_SE_ONE(BufferSizeSelected, uint64_t, frames)
ORVANE_SE_ONE(BufferCountSelected, uint64_t, count)
ORVANE_SE_ONE(ReservedFlag1Set, bool, on)
ORVANE_SE_ONE(ReservedFlag2Set, bool, on)
ORVANE_SE_EMPTY(LoadInitialFile)
ORVANE_SE_ONE(InitialFileLoaded, std::optional<std::string>, error)
ORVANE_SE_EMPTY(OpenFile)
ORVANE_SE_EMPTY(CloseEditor)
ORVANE_SE_EMPTY(Save)
ORVANE_SE_EMPTY(SaveAs)
ORVANE_SE_EMPTY(Play)
ORVANE_SE_EMPTY(Stop)
ORVANE_SE_EMPTY(TogglePlayback)
ORVANE_SE_EMPTY(ToggleLoop)
ORVANE_SE_EMPTY(RewindToStart)
ORVANE_SE_EMPTY(GoToEnd)
ORVANE_SE_EMPTY(NextZeroCrossing)
ORVANE_SE_EMPTY(PlaybackTick)
ORVANE_SE_ONE(SelectionDragStarted, float, x)
ORVANE_SE_ONE(SelectionDragged, float, x)
ORVANE_SE_ONE(SelectionDragEnded, float, x)
ORVANE_SE_ONE(ExtendSelectionTo, float, x)
struct CrossfadeDragged {
  float a = 0, b = 0;
};
ORVANE_SE_ONE(WaveformClicked, float, x)
struct WaveformScrolled {
  float lines = 0, x = 0, width = 0;
};
ORVANE_SE_ONE(ViewScrolled, float, position)
ORVANE_SE_ONE(WaveformDoubleClicked, float, x)
ORVANE_SE_ONE(PlaybackFailed, std::optional<std::string>, error)
ORVANE_SE_ONE(PlaybackFinished, std::optional<std::string>, error)
ORVANE_SE_EMPTY(FadeIn)
ORVANE_SE_EMPTY(FadeOut)
ORVANE_SE_EMPTY(IncreaseVolume)
ORVANE_SE_EMPTY(DecreaseVolume)
ORVANE_SE_EMPTY(ReverseClip)
ORVANE_SE_ONE(ApplyEdit, AudioEditAction, action)
ORVANE_SE_EMPTY(Undo)
ORVANE_SE_EMPTY(Redo)
ORVANE_SE_EMPTY(DeleteSelection)
ORVANE_SE_ONE(OpenPath, std::filesystem::path, path)
ORVANE_SE_ONE(LoadClip, EditorPayload, payload)
struct FileDropped {
  uint64_t window = 0;
  std::filesystem::path path;
};
ORVANE_SE_ONE(OpenDialogClosed, std::optional<std::filesystem::path>, path)
struct LoadProgress {
  std::string text;
  float fraction = 0;
};
// A loaded document, or the load's error text.
struct DocumentLoaded {
  std::shared_ptr<Document> document;
  std::string error;
};
ORVANE_SE_ONE(PlaybackPrepared, std::optional<std::string>, error)
ORVANE_SE_ONE(SaveDialogClosed, std::optional<std::filesystem::path>, path)
// The saved path, or the save's error text.
struct SaveFinished {
  std::optional<std::filesystem::path> path;
  std::string error;
};
ORVANE_SE_ONE(CloseRequested, uint64_t, window)
struct CloseChoice {
  QuestionAnswer answer = QuestionAnswer::Cancel;
  uint64_t window = 0;
};
ORVANE_SE_ONE(OpenAddMarker, uint64_t, frame)
ORVANE_SE_ONE(MarkerNameChanged, std::string, text)
ORVANE_SE_EMPTY(AddMarkerConfirm)
ORVANE_SE_EMPTY(DismissDialogs)
ORVANE_SE_ONE(DeleteMarkerAt, uint64_t, frame)
ORVANE_SE_EMPTY(OpenDetectMarkers)
ORVANE_SE_ONE(DetectThresholdChanged, std::string, text)
ORVANE_SE_ONE(DetectSilentSamplesChanged, std::string, text)
ORVANE_SE_EMPTY(DetectMarkersConfirm)
ORVANE_SE_EMPTY(DetectMarkersCancel)
ORVANE_SE_EMPTY(ExportMarkers)
ORVANE_SE_ONE(ExportDirectoryChosen, std::optional<std::string>, directory)
ORVANE_SE_ONE(ExportFormatSelected, uint8_t, format)
ORVANE_SE_ONE(ExportBitDepthSelected, uint8_t, index)
ORVANE_SE_ONE(ExportSampleRateSelected, uint8_t, index)
ORVANE_SE_EMPTY(ExportMarkersConfirm)
ORVANE_SE_EMPTY(ExportMarkersCancel)
// The number of ranges exported, or the export's error text.
struct MarkerExportFinished {
  uint64_t count = 0;
  std::optional<std::string> error;
};
ORVANE_SE_EMPTY(OpenPreferences)
ORVANE_SE_ONE(PreferencesOutputSelected, AudioDeviceInfo, device)
ORVANE_SE_ONE(PreferencesInputSelected, AudioDeviceInfo, device)
ORVANE_SE_EMPTY(SavePreferences)
ORVANE_SE_EMPTY(ClosePreferences)
// No desktop program could ask the close question: the window's own panel asks.
ORVANE_SE_ONE(QuestionUnavailable, uint64_t, window)
#undef ORVANE_SE_EMPTY
#undef ORVANE_SE_ONE
}  // namespace msg

using MessageVariant = std::variant<
    msg::Noop, msg::UseSystemDevicesSet, msg::OutputDeviceSelected, msg::InputDeviceSelected, msg::SampleRateSelected,
    msg::BitDepthSelected, msg::BufferSizeSelected, msg::BufferCountSelected, msg::ReservedFlag1Set,
    msg::ReservedFlag2Set, msg::LoadInitialFile, msg::InitialFileLoaded, msg::OpenFile, msg::CloseEditor, msg::Save,
    msg::SaveAs, msg::Play, msg::Stop, msg::TogglePlayback, msg::ToggleLoop, msg::RewindToStart, msg::GoToEnd,
    msg::NextZeroCrossing, msg::PlaybackTick, msg::SelectionDragStarted, msg::SelectionDragged, msg::SelectionDragEnded,
    msg::ExtendSelectionTo, msg::CrossfadeDragged, msg::WaveformClicked, msg::WaveformScrolled, msg::ViewScrolled,
    msg::WaveformDoubleClicked, msg::PlaybackFailed, msg::PlaybackFinished, msg::FadeIn, msg::FadeOut,
    msg::IncreaseVolume, msg::DecreaseVolume, msg::ReverseClip, msg::ApplyEdit, msg::Undo, msg::Redo,
    msg::DeleteSelection, msg::OpenPath, msg::LoadClip, msg::FileDropped, msg::OpenDialogClosed, msg::LoadProgress,
    msg::DocumentLoaded, msg::PlaybackPrepared, msg::SaveDialogClosed, msg::SaveFinished, msg::CloseRequested,
    msg::CloseChoice, msg::OpenAddMarker, msg::MarkerNameChanged, msg::AddMarkerConfirm, msg::DismissDialogs,
    msg::DeleteMarkerAt, msg::OpenDetectMarkers, msg::DetectThresholdChanged, msg::DetectSilentSamplesChanged,
    msg::DetectMarkersConfirm, msg::DetectMarkersCancel, msg::ExportMarkers, msg::ExportDirectoryChosen,
    msg::ExportFormatSelected, msg::ExportBitDepthSelected, msg::ExportSampleRateSelected, msg::ExportMarkersConfirm,
    msg::ExportMarkersCancel, msg::MarkerExportFinished, msg::OpenPreferences, msg::PreferencesOutputSelected,
    msg::PreferencesInputSelected, msg::SavePreferences, msg::ClosePreferences, msg::QuestionUnavailable>;

// The editor's message: the variant above as a type of its own, whose copy,
// move and destruction are compiled once, in update.cpp. With dozens of
// alternatives each of those is a large table of functions, which every file
// that passes a message around would otherwise build and optimise again.
struct Message : MessageVariant {
  Message();
  // Any one message. Made once, in update.cpp, for every alternative, so that
  // building a message here weighs none of the variant's constructors.
  template <typename T>
  requires ::orvane::is_variant_alternative<T, MessageVariant> Message(T message);
  Message(const Message& other);
  Message(Message&& other) noexcept;
  Message& operator=(const Message& other);
  Message& operator=(Message&& other) noexcept;
  ~Message();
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
