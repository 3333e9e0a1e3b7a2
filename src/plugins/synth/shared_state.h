// The synthesizer's per-instance record, shared by reference count between the
// plug-in instance, its processor's caller and the editor.
//
// Parameter values and the host's marks live in the framework's ParamStore,
// with a value for each of the 734 ids (rows and reserved ids). Beside it the
// synthesizer keeps what its incremental refresh needs: a mark per id for
// editor changes the audio side has not taken yet, the time of each id's last
// such notification (editor changes reach the engine at most 60 times per
// second per id) and a counter that moves with every change the audio side
// must pick up.
//
// Threads: values are written by the audio thread (host events), the flush,
// the main thread (state load) and the editor thread, and read by all of
// them, as relaxed atomic loads and stores without a lock. The wavetable and
// path slots and the resource directory have their own locks; the audio
// thread only try-locks the wavetable slots.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "clap/clap.h"
#include "common/dsp/osc/wavetable_return.h"
#include "common/dsp/osc/wavetable_source.h"
#include "common/base/atomic_bits.h"
#include "common/framework/log.h"
#include "common/framework/param_store.h"
#include "common/framework/redraw_slot.h"
#include "plugins/synth/dsp/synth_params.h"
#include "plugins/synth/param_table.h"

namespace orvane::synth {

inline constexpr std::size_t kSynthDisplayValues = 570;  // 6 LFOs × 95 targets

// An oscillator's custom wavetable as the main side sets it (none when
// cleared); a processor built at activation starts with it. Every change also
// publishes a copy of the reference on `hand_over` (under the lock, so that
// publications follow the order of the changes); the audio side takes it
// there without the lock, and the reference it replaces comes back on the
// same hand-over for the main thread to drop.
struct SynthWavetableSlot {
  std::mutex lock;
  dsp::WavetableHandle table;
  dsp::WavetableHandOver hand_over;
};

// The file of a slot's custom wavetable. A path whose file did not load (a
// drive not mounted, a damaged file) stays here with no table in the slot: it
// is saved again as it came, shown as missing, and plays once a later load
// finds the file.
struct SynthPathSlot {
  std::mutex lock;
  std::optional<std::string> path;  // file the slot's wavetable was loaded from
};

// Monotonic nanoseconds; the editor's 60-per-second rule reads the time
// through this, so tests can set the clock.
using SynthClock = uint64_t (*)();
uint64_t synth_monotonic_ns();

struct SynthSharedState {
  ParamStore params{synth_param_table(), ParamRule::Standard, static_cast<uint32_t>(kSynthParamCount)};
  // The editor changed this value; the process body takes it.
  AtomicBits audio_dirty{kSynthParamCount};
  // Time of the last audio notification of an editor change per id, ns.
  std::array<std::atomic<uint64_t>, kSynthParamCount> last_notify_ns{};
  SynthClock clock = synth_monotonic_ns;
  // The engine's modulation display: six LFO rows × 95 targets.
  std::array<std::atomic<float>, kSynthDisplayValues> display_values{};
  // Moves with every change the audio side must pick up.
  std::atomic<uint64_t> change_counter{1};
  // Moves with every state or preset load. A load replaces every value at
  // once, so the block that notices it rebuilds the whole engine snapshot,
  // whatever else that block lists.
  std::atomic<uint64_t> load_counter{0};

  RedrawSlot redraw;  // the newest editor window's flag, raised after every block

  std::array<SynthWavetableSlot, kSynthOscCount> wavetable_slots;
  std::array<SynthPathSlot, kSynthOscCount> wavetable_paths;

  std::shared_mutex resource_directory_lock;
  std::optional<std::string> resource_directory;

  // The wavetable files a state or preset load has reported to the host's
  // log, so that each reaches it once per load.
  LoadFailures failures;

  // A copy of the file path of oscillator slot `slot`'s custom wavetable
  // (taken under the slot's lock).
  std::optional<std::string> wavetable_path(std::size_t slot) {
    std::lock_guard<std::mutex> guard(wavetable_paths[slot].lock);
    return wavetable_paths[slot].path;
  }
  // Oscillator slot `slot`'s custom wavetable (a copy of the reference).
  dsp::WavetableHandle custom_wavetable(std::size_t slot) {
    std::lock_guard<std::mutex> guard(wavetable_slots[slot].lock);
    return wavetable_slots[slot].table;
  }
  // The path of slot `slot` when it names a file that did not load: a path
  // with no table.
  std::optional<std::string> missing_wavetable(std::size_t slot) {
    std::optional<std::string> path = wavetable_path(slot);
    if (path && custom_wavetable(slot)) path.reset();
    return path;
  }
  // Whether a change of slot `slot` waits for the audio side.
  bool has_pending_wavetable(std::size_t slot) const { return wavetable_slots[slot].hand_over.has_pending(); }
  // Main thread: drops the custom wavetables the audio side replaced (the
  // plug-in's main-thread callback).
  void collect_wavetables() {
    for (SynthWavetableSlot& slot : wavetable_slots) slot.hand_over.collect();
  }

  // A state or preset load has stored every value: the load counter moves
  // before the change counter, so a block that sees the change sees the load.
  void mark_loaded() {
    load_counter.fetch_add(1, std::memory_order_acq_rel);
    change_counter.fetch_add(1, std::memory_order_acq_rel);
  }

  // A copy of the current values by id (relaxed loads), for the mappings.
  void load_values(std::array<double, kSynthParamCount>& out) const {
    for (std::size_t i = 0; i < kSynthParamCount; ++i) out[i] = params.get(static_cast<uint32_t>(i));
  }
};

}  // namespace orvane::synth
