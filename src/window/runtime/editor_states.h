// A flag per parameter id telling whether an editor holds a host gesture
// open on it.
//
// The gesture flags exist so that an editor can end what it opened: a drag
// begins a gesture at its first move and ends it at the release, and a window
// closed in between never sees the release, so the editor ends every open
// gesture before it goes.
#pragma once

#include <cstdint>
#include <vector>

#include "common/framework/param_store.h"

namespace orvane::window {

// Which parameters have a host gesture this editor opened, by parameter id.
class GestureFlags {
 public:
  // Keeps no flags: every id is out of range.
  GestureFlags() = default;
  explicit GestureFlags(size_t count) : open_(count, false) {}
  // One flag per id the store holds a value for.
  explicit GestureFlags(const ParamStore& store) : open_(store.id_limit(), false) {}

  size_t size() const { return open_.size(); }
  bool is_open(uint32_t id) const { return id < open_.size() && open_[id]; }
  bool any_open() const;

  // Opens the host gesture of `id` unless this editor holds it open already
  // (a drag calls this at every move). Ids without a flag are ignored.
  void begin(ParamStore& store, uint32_t id);
  // Ends the gesture of `id` if this editor holds it open.
  void end(ParamStore& store, uint32_t id);
  // Ends every gesture this editor holds open.
  void end_all(ParamStore& store);

 private:
  std::vector<bool> open_;
};

}  // namespace orvane::window
