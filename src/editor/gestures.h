// The host gestures an editor holds open: one flag per parameter id.
//
// A drag begins its parameter's host gesture at its first step and ends it
// at the release; every step asks, one gesture opens. A window closed in
// between never sees the release, so the editor ends every gesture it still
// holds before it goes. Editor (window) thread; the store carries the
// gestures to the host through its notifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/framework/param_store.h"

namespace orvane::editor {

class Gestures {
 public:
  // Keeps no flags: every id is out of range.
  Gestures() = default;
  // One flag per id the store holds a value for.
  explicit Gestures(const ParamStore& store) : open_(store.id_limit(), false) {}

  size_t size() const { return open_.size(); }
  bool is_open(uint32_t id) const { return id < open_.size() && open_[id]; }
  bool any_open() const;

  // Opens the host gesture of `id` unless this editor holds it open already.
  // Ids without a flag or a row open nothing.
  void begin(ParamStore& store, uint32_t id);
  // A drag step: begins the gesture at the first step, then sets the value.
  void changed(ParamStore& store, uint32_t id, double value);
  // Ends the gesture of `id` if this editor holds it open (a drag's release).
  void end(ParamStore& store, uint32_t id);
  // Ends every gesture this editor holds open (the window goes).
  void end_all(ParamStore& store);

 private:
  std::vector<bool> open_;
};

}  // namespace orvane::editor
