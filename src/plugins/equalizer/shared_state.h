// The equalizer's per-instance record, shared by reference count between the
// plug-in instance and its editor, and handed to the process body with every
// block.
//
// Parameter values and the host's marks live in the framework's ParamStore.
// Beside it: one count of open gestures (any open gesture, the host's or the
// editor's, holds off every host value), a counter that moves with every
// value change the engine must pick up, the band the editor listens to, and
// what the host was last told about latency and ports.
//
// Threads: values are written by the audio thread (host events), the main
// thread (flush while inactive, state load) and the editor, all without a
// lock; counters and selections are atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/framework/param_store.h"
#include "plugins/equalizer/params.h"

namespace orvane::equalizer {

struct EqShared {
  EqShared();
  EqShared(const EqShared&) = delete;
  EqShared& operator=(const EqShared&) = delete;

  ParamStore params;
  // Gestures open right now, host and editor together.
  std::atomic<uint32_t> gesture_depth{0};
  // Moves with every applied value change (host events, state loads, editor
  // edits); the processor refreshes its engine when it moved.
  std::atomic<uint64_t> change_counter{1};
  // The band the editor listens to alone; kNoBand for none. Read every block.
  std::atomic<uint32_t> solo_band{kNoBand};

  // The latency and port layout the host last heard of (at activation, or in
  // the latest notification).
  std::atomic<uint32_t> announced_latency{0};
  std::atomic<uint32_t> announced_channels{1};
  std::atomic<bool> announced_sidechain{false};
};

// Tells the host (through the notifier: on its main thread, as a restart
// request while active) when the latency or the port layout the values ask
// for differ from what it last heard. Any thread; allocation-free.
void eq_announce_changes(EqShared& shared);

// Records the current latency and layout as heard (activation: the host
// reads both after activating).
void eq_note_announced(EqShared& shared);

}  // namespace orvane::equalizer
