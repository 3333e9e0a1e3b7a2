// The editor's side of the equalizer's parameters: value edits and the
// gestures around them, as the host must hear them (gesture begin, the
// values, gesture end, in the next block or flush).
//
// Gestures count into the one gesture count that holds off every host value
// (see host_events.h). The editor keeps begin and end paired with its own set
// of open ids; what it still holds when it goes away is ended for it, and
// every activation rebuilds the count from the editor's gestures alone, so a
// host gesture that never ended blocks automation until the next activation
// at most.
//
// Threads: edits and gestures run on the editor's window thread; the two
// rebuilds on the host's main thread. The audio thread only reads the count
// and takes the pending marks. No allocation; host calls are posted to the
// instance's notifier (main thread) or are the framework's flush requests.
#pragma once

#include <bitset>
#include <cstdint>

#include "plugins/equalizer/params.h"
#include "plugins/equalizer/shared_state.h"

namespace orvane::equalizer {

// The ids the editor has begun a gesture on and not yet ended.
class EqOpenGestures {
 public:
  // True when id was not in the set (ids past the table are never in it).
  bool insert(uint16_t id) {
    if (id >= kEqParamCount || ids_.test(id)) return false;
    ids_.set(id);
    return true;
  }
  // True when id was in the set.
  bool erase(uint16_t id) {
    if (id >= kEqParamCount || !ids_.test(id)) return false;
    ids_.reset(id);
    return true;
  }
  bool contains(uint16_t id) const { return id < kEqParamCount && ids_.test(id); }
  bool empty() const { return ids_.none(); }

 private:
  std::bitset<kEqParamCount> ids_;
};

// Opens a gesture on id: begin and active marks, one more open gesture, the
// host's state marked dirty. Does not look whether id is open already (the
// caller's EqOpenGestures pairs begins with ends). Ids without a row: nothing.
void eq_gesture_begin(EqShared& shared, uint16_t id);

// Closes a gesture on id: end mark, active mark cleared, one open gesture
// fewer (never below zero). Ids without a row: nothing.
void eq_gesture_end(EqShared& shared, uint16_t id);

// Ends the gestures a curve-node drag opened on band b: Freq, Gain, Dyn Range
// and Dyn Threshold, in that order, each only when open in `open`, which
// loses it. Bands past 31: nothing.
void eq_release_band_params(EqOpenGestures& open, EqShared& shared, uint32_t band);

// An editor edit: the value held to its row (NaN takes the default), marked
// for the host, the state marked dirty, the engine told; the host hears of a
// new latency or port layout. Ids without a row: nothing.
void eq_edit_param(EqShared& shared, uint16_t id, double value);

// A one-step editor change (a choice, a toggle, a reset): the value held to
// its row and marked for the host as begin, value and end at once, so no
// flush splits it; the state marked dirty and the engine told as an edit
// is. No open gesture is counted. Ids without a row: nothing.
void eq_whole_gesture(EqShared& shared, uint16_t id, double value);

// The editor is gone (main thread, after its window thread ended): every
// gesture it left open is ended for the host, and the count drops by what it
// held.
void eq_end_editor_gestures(EqShared& shared);

// Activation (main thread, not processing): the count becomes the editor's
// open gestures; a host gesture that never ended is forgotten.
void eq_rebuild_gesture_depth(EqShared& shared);

}  // namespace orvane::equalizer
