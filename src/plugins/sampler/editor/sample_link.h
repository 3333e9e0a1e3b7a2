// The embedded sample editor of the open zone: built when the zone's page
// opens, fed the zone's sample and edit list, and dropped with the page.
//
// What the sample editor records as a non-destructive edit becomes an entry
// of the zone's edit list (the engine applies it at playback); its Undo and
// Redo act on that list; its loop toggle is the only writer of the zone's
// loop mode, and its selection and crossfade drags move the zone's loop
// points while the loop is on; its transport auditions the zone. The editor
// always shows the zone's edit list as the engine plays it.
#pragma once

#include <cstdint>
#include <functional>

#include "plugins/sampler/editor/editor.h"

namespace orvane::ui {
template <typename M>
class Subscription;
}  // namespace orvane::ui

namespace orvane::sampler::editor {

// Applies one of the editor's own messages (the update's arms).
using ApplyMessage = std::function<ui::Task<Message>(Message)>;

// A fresh sample editor for the zone `zone_id`, its loop as selection; the
// task prepares the zone's sample off the window thread (none for a zone
// without audio, which leaves the editor empty).
ui::Task<Message> open_sample_editor(State& state, uint64_t zone_id);
void close_sample_editor(State& state);
// Opens the open zone's sample again when a rebuild that landed since gave
// the zone another one (its files decoded at last, or replaced).
ui::Task<Message> refresh_sample_editor(State& state);

// One message of the sample editor, turned into the zone's changes.
ui::Task<Message> sample_editor_message(State& state, const sample_editor::Message& message, const ApplyMessage& apply);
void sample_editor_loaded(State& state, msg::SampleEditorLoaded& loaded);

// The zone's edit list as the sample editor shows it (a deleted range is
// silence there, as the engine plays it).
std::vector<AudioEditAction> shown_edits(const EditList& edits);

// The sample editor's subscriptions while it is open, as the editor's messages.
ui::Subscription<Message> sample_editor_subscription(const State& state);

}  // namespace orvane::sampler::editor
