// The equalizer's rules for host parameter events, in the process body at the
// start of every block and in the params extension's flush:
//
// - only events of the CLAP core space count;
// - a gesture begin adds one to the gesture count and a gesture end takes one
//   away (never below zero), whatever their parameter;
// - a value event of the right size for an id of the table is applied only
//   while no gesture is open anywhere (an automation value arriving during a
//   drag is dropped, not delayed) and only when its value is finite; it is
//   clamped to the range, snapped to the step and stored, and the change
//   counter moves.
//
// Applying events asks nothing of the host; eq_announce_changes tells it
// afterwards when the latency or the port layout moved.
#pragma once

#include <array>
#include <cstdint>

#include "clap/events.h"
#include "plugins/equalizer/shared_state.h"

namespace orvane::equalizer {

// The ids a block's events changed, in arrival order, for the incremental
// refresh; past 32 the list only notes that it overflowed.
struct BlockChangeList {
  static constexpr uint32_t kSlots = 32;
  std::array<uint16_t, kSlots> ids{};
  uint32_t used = 0;
  bool overflow = false;

  void record(uint16_t id) {
    if (used < kSlots) {
      ids[used++] = id;
    } else {
      overflow = true;
    }
  }
};

// Applies one queue of host events; `changes` (may be null) lists what was
// applied. Returns the number of value events applied. No allocation, no lock.
uint32_t eq_apply_host_events(EqShared& shared, const clap::InputEvents& in, BlockChangeList* changes);

}  // namespace orvane::equalizer
