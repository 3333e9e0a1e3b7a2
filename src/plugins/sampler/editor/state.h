// The sample player's editor state and messages, without the toolkit: the
// panels and pages that only read the state and build messages include this
// alone. The embedded sample editor, the file dialog and the worker are named
// here only by declaration; editor.h brings their definitions and the update.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/base/variant_members.h"
#include "common/dsp/sample_edit.h"
#include "editor/gestures.h"
#include "plugins/sampler/editor/browser.h"
#include "plugins/sampler/shared_state.h"

namespace orvane::editor {
class FileDialog;
}  // namespace orvane::editor

namespace orvane::sample_editor {
struct Message;
class Document;
struct State;
}  // namespace orvane::sample_editor

namespace orvane::sampler::editor {

class EditorWorker;

// ---- what the editor marks and drags ----------------------------------------------------------

struct ZonePage {
  uint64_t zone_id = 0;
  bool operator==(const ZonePage&) const = default;
};
struct GroupPage {
  std::string name;
  bool operator==(const GroupPage&) const = default;
};
using Page = std::variant<ZonePage, GroupPage>;

// A page as a message names it: a zone by its position, or a group.
struct ZoneAt {
  std::size_t index = 0;
};
using PageRef = std::variant<ZoneAt, GroupPage>;

// Edge codes: 0 left (lowest key), 1 right (highest key), 2 top (highest
// velocity), 3 bottom (lowest velocity).
struct EdgeDrag {
  uint64_t zone_id = 0;
  uint8_t edge = 0;
};
struct MoveDrag {
  uint64_t zone_id = 0;
  float grab_key = 0.0f;       // pointer key minus the zone's lowest key at the press
  float grab_velocity = 0.0f;  // pointer velocity minus the zone's lowest velocity
};
struct ZoneRename {
  uint64_t zone_id = 0;
  std::string text;
};

// ---- messages ---------------------------------------------------------------------------------

namespace msg {
// Parameters. A knob drag sends Changed at every move and Released at its
// end; pick lists, selectors, toggles, resets and the bend range are
// one-step controls, each one whole host gesture.
struct ParamChanged {
  uint16_t id = 0;
  float value = 0.0f;
};
struct ParamReleased {
  uint16_t id = 0;
};
struct ParamReset {
  uint16_t id = 0;
};
struct ParamToggled {
  uint16_t id = 0;
  bool on = false;
};
struct ParamChosen {
  uint16_t id = 0;
  float value = 0.0f;
};
struct BendRangeChanged {
  float down = 0.0f;
  float up = 0.0f;
};
struct LfoTargetClicked {
  uint16_t id = 0;
};
struct ModSourceArmed {
  uint32_t lfo = 0;
};
struct LfoTabSelected {
  uint32_t index = 0;
};
struct FilterTabSelected {
  uint32_t index = 0;
};
struct EnvTabSelected {
  uint32_t index = 0;
};

// Panels and dividers.
struct ZoneListToggled {};
struct BrowserToggled {};
struct DividerPressed {
  uint8_t side = 0;
};  // 0 right of the zone list, 1 left of the browser
struct DividerDragged {
  float x = 0.0f;
};
struct DividerReleased {};

// Files.
struct BrowserNavigate {
  std::filesystem::path path;
};
struct BrowserListed {
  uint64_t generation = 0;
  std::filesystem::path dir;
  std::vector<BrowserEntry> entries;
};
struct FileDragHovered {
  std::optional<std::filesystem::path> path;
};
struct LoadPath {
  std::filesystem::path path;
};
struct ImportPath {
  std::filesystem::path path;
};
struct LoadPressed {};
struct ImportPressed {};
struct ReloadPressed {};
struct ExportPressed {};
struct Sf2PresetSelected {
  Sf2PresetChoice preset;
};
// The file dialog's event, held behind a shared pointer so that this header
// needs no part of the dialog (editor.h defines the box and the constructor).
struct DialogEvent;
struct Dialog {
  Dialog() = default;
  // From anything the dialog's event is made of.
  template <typename E>
  requires(!std::is_same_v<std::remove_cvref_t<E>, Dialog>) explicit Dialog(E&& e);
  std::shared_ptr<const DialogEvent> event;
};
struct Tick {};

// Key map. Zones by position in the current list.
struct CanvasHovered {
  uint32_t key = 0;
  uint8_t velocity = 0;
  float y = 0.0f;
};
struct CanvasDropped {
  uint32_t key = 0;
  uint8_t velocity = 0;
};
struct ZoneEdgePressed {
  std::size_t index = 0;
  uint8_t edge = 0;
};
struct ZoneEdgeReleased {};
struct ZoneBodyPressed {
  float grab_key = 0.0f;
  float grab_velocity = 0.0f;
  std::size_t index = 0;
};
struct ZoneBodyReleased {};

// Zone list and pages.
struct AddPressed {
  bool zone = true;
};  // false: a group
struct ZoneDragStarted {
  std::size_t index = 0;
};
struct ZoneDragOverGroup {
  std::optional<std::string> group;
};
struct ZoneDropped {};
struct ZoneRenameStarted {
  std::size_t index = 0;
};
struct ZoneRenameInput {
  std::string text;
};
struct ZoneRenameCommitted {};
struct PageOpened {
  PageRef page;
};
struct PageClosed {};
struct DeletePressed {};
struct Undo {};
struct ZoneSelected {
  std::size_t index = 0;
};
struct ZoneClosed {};
struct GroupOpened {
  std::string name;
};
struct GroupClosed {};
struct GroupRenameStarted {};
struct GroupRenameInput {
  std::string text;
};
struct GroupRenameCommitted {};

// The embedded sample editor, for the open zone.
struct SampleEdit {
  AudioEditAction action;
};  // a recorded non-destructive edit
struct SampleUndo {};
struct SampleRedo {};
// Its loop toggle; `range` is its play range (the selection, else the clip),
// `crossfade` its crossfade length in frames.
struct SampleLoopToggled {
  bool on = false;
  std::optional<std::pair<uint64_t, uint64_t>> range;
  uint64_t crossfade = 0;
};
// A selection drag ended, the selection was extended, the crossfade handle
// moved or a double click selected: the loop follows while it is on.
struct SampleLoopMoved {
  std::optional<std::pair<uint64_t, uint64_t>> range;
  uint64_t crossfade = 0;
};
// It saved a new file for the zone: decoded on the worker, then the zone's.
struct SampleReplaced {
  std::filesystem::path path;
};
struct SampleReplaceDecoded {
  uint64_t zone_id = 0;
  std::string path;
  bool decoded = false;
};
// Its transport: the zone auditioned, and stopped. `loop_on`: its loop is
// on (the note then sounds until Stop).
struct SamplePlay {
  bool loop_on = false;
};
struct SampleStop {};

// Preview notes.
struct PreviewNoteOn {
  uint8_t note = 0;
  uint8_t velocity = 0;
};
struct PreviewNoteOff {
  uint8_t note = 0;
};
struct PreviewTimeout {
  uint8_t note = 0;
  uint64_t sequence = 0;
};

// Output buses.
struct OutputBusAdded {};
struct OutputBusesPruned {};
struct OutputBusRemoved {
  std::size_t bus = 0;
};
struct OutputBusRenamed {
  std::size_t bus = 0;
  std::string name;
};

// The left button came up anywhere in the window, and the toolkit's cancel
// (focus or pointer grab lost, window hidden): both end every open gesture
// and drag; the release also drops a zone dragged in the zone list.
struct PointerReleased {};
struct DragCancelled {};
// The pointer left a group's section in the zone list: the drop target is
// cleared only while it still names that group (the next section may have
// taken it in the same movement).
struct ZoneDragLeftGroup {
  std::string group;
};

// The embedded sample editor's own messages (its view, tasks and
// subscriptions), each in its own allocation.
struct SampleEditor {
  std::shared_ptr<const sample_editor::Message> message;
};
// The open zone's sample, prepared off the window thread for the sample
// editor of that opening (`generation`); an older opening's is dropped.
struct SampleEditorLoaded {
  uint64_t generation = 0;
  std::shared_ptr<sample_editor::Document> document;
};

// The zone page: values of the open zone. Field codes in zone_page.h.
struct ZoneValueChanged {
  uint8_t field = 0;
  float value = 0.0f;
};
struct ZoneRangeChanged {
  uint8_t field = 0;
  float low = 0.0f;
  float high = 0.0f;
};
struct ZoneTriggerSelected {
  uint8_t code = 0;
};
struct ZoneDirectionSelected {
  bool reverse = false;
};
struct ZoneVelocityCurveSelected {
  uint8_t code = 0;
};
struct ZoneOffModeSelected {
  uint8_t code = 0;
};
struct ModRouteAdded {};
struct ModRouteRemoved {
  uint64_t slot = 0;
};
struct ModRouteSourceSelected {
  uint8_t code = 0;
  uint64_t slot = 0;
};
struct ModRouteCcChanged {
  float value = 0.0f;
  uint64_t slot = 0;
};
struct ModRouteTargetSelected {
  uint8_t index = 0;
  uint64_t slot = 0;
};
struct ModRouteDepthChanged {
  float value = 0.0f;
  uint64_t slot = 0;
};
struct ModRouteCurveSelected {
  uint8_t shape = 0;
  uint64_t slot = 0;
};
struct CcConditionAdded {};
struct CcConditionRemoved {
  uint64_t index = 0;
};
struct CcConditionCcChanged {
  float value = 0.0f;
  uint64_t index = 0;
};
struct CcConditionRangeChanged {
  float low = 0.0f;
  float high = 0.0f;
  uint64_t index = 0;
};
struct ZoneOpcodesChanged {
  std::string text;
};

// The group page: values of the group it shows (`open_group`).
struct GroupValueChanged {
  uint8_t field = 0;
  float value = 0.0f;
};
struct GroupEnvChanged {
  uint8_t field = 0;
  float value = 0.0f;
};
struct GroupKeyswitchRange {
  float low = 0.0f;
  float high = 0.0f;
};
struct GroupLfoShapeSelected {
  uint8_t shape = 0;
  uint8_t lfo = 1;
};  // LFO 1..4
struct GroupFilterTypeSelected {
  uint8_t code = 0;
};
struct GroupFilterSubtypeSelected {
  uint8_t code = 0;
};
struct GroupKeyswitchLabelChanged {
  std::string text;
};
struct GroupOpcodesChanged {
  std::string text;
};
struct GroupEnvTabSelected {
  uint32_t index = 0;
};
struct GroupLfoTabSelected {
  uint32_t index = 0;
};
// A control whose release means nothing.
struct Noop {};
}  // namespace msg

using MessageVariant = std::variant<
    msg::ParamChanged, msg::ParamReleased, msg::ParamReset, msg::ParamToggled, msg::ParamChosen, msg::BendRangeChanged,
    msg::LfoTargetClicked, msg::ModSourceArmed, msg::LfoTabSelected, msg::FilterTabSelected, msg::EnvTabSelected,
    msg::ZoneListToggled, msg::BrowserToggled, msg::DividerPressed, msg::DividerDragged, msg::DividerReleased,
    msg::BrowserNavigate, msg::BrowserListed, msg::FileDragHovered, msg::LoadPath, msg::ImportPath, msg::LoadPressed,
    msg::ImportPressed, msg::ReloadPressed, msg::ExportPressed, msg::Sf2PresetSelected, msg::Dialog, msg::Tick,
    msg::CanvasHovered, msg::CanvasDropped, msg::ZoneEdgePressed, msg::ZoneEdgeReleased, msg::ZoneBodyPressed,
    msg::ZoneBodyReleased, msg::AddPressed, msg::ZoneDragStarted, msg::ZoneDragOverGroup, msg::ZoneDropped,
    msg::ZoneRenameStarted, msg::ZoneRenameInput, msg::ZoneRenameCommitted, msg::PageOpened, msg::PageClosed,
    msg::DeletePressed, msg::Undo, msg::ZoneSelected, msg::ZoneClosed, msg::GroupOpened, msg::GroupClosed,
    msg::GroupRenameStarted, msg::GroupRenameInput, msg::GroupRenameCommitted, msg::SampleEdit, msg::SampleUndo,
    msg::SampleRedo, msg::SampleLoopToggled, msg::SampleLoopMoved, msg::SampleReplaced, msg::SampleReplaceDecoded,
    msg::SamplePlay, msg::SampleStop, msg::PreviewNoteOn, msg::PreviewNoteOff, msg::PreviewTimeout, msg::OutputBusAdded,
    msg::OutputBusesPruned, msg::OutputBusRemoved, msg::OutputBusRenamed, msg::PointerReleased, msg::DragCancelled,
    msg::ZoneDragLeftGroup, msg::SampleEditor, msg::SampleEditorLoaded, msg::ZoneValueChanged, msg::ZoneRangeChanged,
    msg::ZoneTriggerSelected, msg::ZoneDirectionSelected, msg::ZoneVelocityCurveSelected, msg::ZoneOffModeSelected,
    msg::ModRouteAdded, msg::ModRouteRemoved, msg::ModRouteSourceSelected, msg::ModRouteCcChanged,
    msg::ModRouteTargetSelected, msg::ModRouteDepthChanged, msg::ModRouteCurveSelected, msg::CcConditionAdded,
    msg::CcConditionRemoved, msg::CcConditionCcChanged, msg::CcConditionRangeChanged, msg::ZoneOpcodesChanged,
    msg::GroupValueChanged, msg::GroupEnvChanged, msg::GroupKeyswitchRange, msg::GroupLfoShapeSelected,
    msg::GroupFilterTypeSelected, msg::GroupFilterSubtypeSelected, msg::GroupKeyswitchLabelChanged,
    msg::GroupOpcodesChanged, msg::GroupEnvTabSelected, msg::GroupLfoTabSelected, msg::Noop>;

// The editor's message: the variant above as a type of its own, whose copy,
// move and destruction are compiled once, in editor.cpp. Over a hundred
// alternatives make each of those a large table of functions, which every
// file that passes a message around would otherwise build and optimise again.
struct Message : MessageVariant {
  // Its constructor from any one message is made once, in editor.cpp, for every
  // alternative, so that building a message here weighs none of the
  // variant's constructors.
  ORVANE_VARIANT_MEMBER_DECLARATIONS(Message, MessageVariant);
};

// ---- state ------------------------------------------------------------------------------------

// Which file action the open dialog answers.
enum class DialogPurpose : uint8_t { None, Load, Import, Export };

struct StateOptions {
  // The browser's first directory; empty: the current working directory.
  std::filesystem::path browser_dir;
  // Where the dialog programs are looked for; none: PATH.
  std::optional<std::string> dialog_search_path;
};

struct State {
  explicit State(std::shared_ptr<SamplerSharedState> shared, StateOptions options = {});
  // Ends every gesture the editor holds open, then waits for the worker (a
  // build or export asked for still runs).
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::shared_ptr<SamplerSharedState> shared;
  ::orvane::editor::Gestures gestures;
  std::optional<uint32_t> mod_assign_source;
  uint32_t lfo_tab = 0;
  uint32_t filter_tab = 0;
  uint32_t env_tab = 0;

  std::optional<Page> page;
  std::optional<uint64_t> open_zone;  // the zone whose page and sample are open
  std::optional<std::string> open_group;
  std::optional<std::string> group_rename;
  std::optional<ZoneRename> zone_rename;
  std::optional<uint64_t> dragging_zone;  // dragged in the zone list
  std::optional<std::string> drop_target_group;
  // Earlier zone lists, each with the instrument built when it was taken
  // (whose samples the zones it brings back play again).
  struct UndoEntry {
    std::shared_ptr<const ZoneList> zones;
    std::shared_ptr<const SamplerInstrument> built;
  };
  std::vector<UndoEntry> zone_undo;
  // Edits the sample editor's Undo took off a zone, newest last, by zone.
  std::map<uint64_t, EditList> zone_redo;

  std::optional<std::filesystem::path> dragged_file;
  std::optional<uint32_t> hover_key;
  std::optional<uint8_t> hover_velocity;
  std::optional<float> hover_y;
  std::optional<EdgeDrag> edge_drag;
  std::optional<MoveDrag> move_drag;

  std::filesystem::path browser_dir;
  std::vector<BrowserEntry> browser_entries;
  uint64_t listing_generation = 0;  // of the newest listing asked for

  bool zone_list_shown = true;
  bool browser_shown = true;
  float zone_list_width = 220.0f;
  float browser_width = 138.0f;
  std::optional<uint8_t> divider_drag;
  std::optional<std::pair<float, float>> divider_grab;

  uint64_t preview_sequence = 1;
  std::optional<uint8_t> preview_held;
  std::optional<std::pair<uint64_t, uint8_t>> pending_note_off;  // (sequence, note)

  std::unique_ptr<::orvane::editor::FileDialog> dialog;
  DialogPurpose dialog_purpose = DialogPurpose::None;

  std::unique_ptr<EditorWorker> worker;

  // The sample editor of the open zone, while its page is open.
  struct EmbeddedSampleEditor;  // editor.h
  std::unique_ptr<EmbeddedSampleEditor> sample_editor;
  uint64_t sample_editor_generation = 0;
  // The raw opcode text of the open zone or group page.
  std::string opcode_text;
  // The group page's envelope tab (0 amp, else filter) and LFO tab (LFO
  // min(tab, 3) + 1); they outlive the page.
  uint32_t group_env_tab = 0;
  uint32_t group_lfo_tab = 0;
};

// ---- the operations the update is made of (exposed for tests) ----------------------------------

// The position of the zone `zone_id` in the current list, or none.
std::optional<std::size_t> zone_position(const ZoneList& zones, uint64_t zone_id);
// The played sample of the zone `zone_id` in the instrument last built.
SampleRef zone_sample(SamplerSharedState& shared, uint64_t zone_id);

std::string unique_zone_name(const ZoneList& zones);
std::string unique_group_name(const GroupList& groups, const ZoneList& zones);
std::pair<uint8_t, uint8_t> free_velocity_range(const ZoneList& zones, uint64_t low, uint64_t high, uint8_t velocity);
uint32_t drop_zone_width(std::optional<float> hover_y);
// The note and velocity a zone is auditioned at: the root key within the key
// range, the middle of the velocity range (at least 1). Bounds given the wrong
// way round are ordered first.
std::pair<uint8_t, uint8_t> zone_audition_note(const SamplerZone& zone);

// The proposed export file name: the instrument's file name with the
// extension "sfz", else "sampler.sfz".
std::string proposed_export_name(const std::optional<std::string>& instrument_path);

}  // namespace orvane::sampler::editor
