// The sample editor's messages: what its view, tasks and subscriptions send
// its update, and what a host that embeds it hands over. Apart from the rest
// of the editor, so that a file that only passes messages on needs neither
// the document nor the toolkit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/base/variant_members.h"
#include "common/dsp/sample_edit.h"
#include "sample_editor/preferences.h"

namespace orvane::sample_editor {

using dsp::AudioEditAction;
class Document;

// The clip a host hands over.
struct EditorPayload {
  std::string title;
  std::shared_ptr<const std::vector<float>> samples;  // interleaved
  uint64_t channels = 1;
  uint32_t sample_rate = 48000;
};

enum class QuestionAnswer : uint8_t { Yes, No, Cancel };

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
// move and destruction are compiled once, in message.cpp. With dozens of
// alternatives each of those is a large table of functions, which every file
// that passes a message around would otherwise build and optimise again.
struct Message : MessageVariant {
  // Its constructor from any one message is made once, in message.cpp, for every
  // alternative, so that building a message here weighs none of the
  // variant's constructors.
  ORVANE_VARIANT_MEMBER_DECLARATIONS(Message, MessageVariant);
};

}  // namespace orvane::sample_editor
