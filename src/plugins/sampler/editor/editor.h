// The sample player's editor: its state, its messages and what each message
// does to the state and to the player's shared record. The window (view and
// subscriptions) is built on top of this; everything here runs on the
// editor's window thread, one message at a time, and never calls the host:
// notifications go through the instance's HostNotifier.
//
// Zones are named by position in messages (the zone list, the key map), but
// everything the editor holds across messages (the open zone, the marked
// page, the key-map drags, the zone being renamed or dragged, per-zone redo)
// holds the zone's identity (`zone_id`) and finds it again in the current
// list at every message. A zone that vanished (deleted, undone away, replaced
// by a load) closes its page and ends its drags; no later message reaches
// another zone that moved into its place.
//
// Nothing heavy runs on the window thread: file dialogs and browser listings
// are tasks, and the engine's instrument is built, dropped files are decoded
// and exports are written on the editor's worker (worker.h), which the
// state's destruction joins.
//
// The embedded sample editor meets the sampler through the Sample* messages
// below: what it records as non-destructive edits becomes the open zone's
// edit list (its Undo and Redo act on that list, with a redo list per zone
// that a new edit clears), its loop toggle is the only writer of the zone's
// loop mode, and its selection and crossfade drags move the zone's loop
// points only while the loop is on.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "editor/file_dialog.h"
#include "plugins/sampler/editor/state.h"
#include "plugins/sampler/editor/worker.h"
#include "sample_editor/sample_editor.h"
#include "ui/task.h"

namespace orvane::sampler::editor {

namespace msg {
struct DialogEvent {
  ::orvane::editor::FileDialogEvent event;
};
template <typename E>
requires(!std::is_same_v<std::remove_cvref_t<E>, Dialog>) Dialog::Dialog(E&& e)
    : event(std::make_shared<const DialogEvent>(DialogEvent{::orvane::editor::FileDialogEvent(std::forward<E>(e))})) {}
}  // namespace msg

// The sample editor of the open zone, while its page is open.
struct State::EmbeddedSampleEditor {
  uint64_t zone_id = 0;
  uint64_t generation = 0;  // of the opening that built it
  SampleRef sample;         // the zone's sample it opened (none: no audio)
  sample_editor::State editor;
};

// The first task of a new state: the listing of its browser directory.
ui::Task<Message> sampler_start(State& state);

// Applies one message; the task it returns delivers further messages.
ui::Task<Message> sampler_update(State& state, Message message);

}  // namespace orvane::sampler::editor
