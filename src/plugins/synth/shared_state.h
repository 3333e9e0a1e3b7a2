// The synthesizer's per-instance record, shared by reference count between the
// plug-in instance, its processor's caller and the editor. The synthesizer
// keeps its own parameter store here (one value and one mark of each kind per
// id) instead of the framework's ParamStore: 734 ids do not fit the store's
// 64-bit masks.
//
// Threads: values are written by the audio thread (host events), the flush,
// the main thread (state load) and the editor thread, and read by all of
// them, as relaxed atomic 64-bit loads and stores without a lock. The per-id
// marks are atomic bytes taken with an exchange. The wavetable and path slots
// and the resource directory have their own locks; the audio thread only
// try-locks the wavetable slots.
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
#include "common/dsp/wavetable_return.h"
#include "common/dsp/wavetable_source.h"
#include "common/framework/host_notifier.h"
#include "plugins/synth/dsp/synth_params.h"

namespace orvane::synth {

inline constexpr std::size_t kSynthDisplayValues = 570;  // 6 LFOs × 95 targets

struct SynthWavetableSlot {
  std::mutex lock;
  dsp::WavetableHandle table;  // a custom wavetable waiting to be installed
};

struct SynthPathSlot {
  std::mutex lock;
  std::optional<std::string> path;  // file the slot's wavetable was loaded from
};

struct SynthSharedState {
  std::array<std::atomic<double>, kSynthParamCount> values{};
  // The editor changed this value; the process body takes it.
  std::array<std::atomic<uint8_t>, kSynthParamCount> audio_dirty{};
  // Monotonic time of the last audio notification of an editor change, ns.
  std::array<std::atomic<uint64_t>, kSynthParamCount> last_notify_ns{};
  // Events waiting for the host (drained by synth_push_param_events).
  std::array<std::atomic<uint8_t>, kSynthParamCount> value_out{};
  std::array<std::atomic<uint8_t>, kSynthParamCount> gesture_begin_out{};
  std::array<std::atomic<uint8_t>, kSynthParamCount> gesture_end_out{};
  // A gesture is open (host or editor): host value events for it are dropped.
  std::array<std::atomic<uint8_t>, kSynthParamCount> gesture_active{};
  // The engine's modulation display: six LFO rows × 95 targets.
  std::array<std::atomic<float>, kSynthDisplayValues> display_values{};
  std::atomic<double> sample_rate{48000.0};
  // Moves with every change the audio side must pick up.
  std::atomic<uint64_t> change_counter{1};

  std::mutex redraw_lock;
  std::shared_ptr<std::atomic<bool>> redraw_flag;  // raised after every block when present

  // Host calls that must be made on the main thread (mark_dirty, rescans,
  // gui closed) and request_flush; holds the host pointer.
  HostNotifier notifier;

  std::array<SynthWavetableSlot, kSynthOscCount> wavetable_slots;
  // Per slot, the custom wavetable the audio thread replaced, on its way to
  // the main thread, which drops it (the plug-in's main-thread callback).
  std::array<dsp::WavetableReturn, kSynthOscCount> wavetable_returns;
  std::array<SynthPathSlot, kSynthOscCount> wavetable_paths;

  std::shared_mutex resource_directory_lock;
  std::optional<std::string> resource_directory;

  // A copy of the file path of oscillator slot `slot`'s custom wavetable
  // (taken under the slot's lock).
  std::optional<std::string> wavetable_path(std::size_t slot) {
    std::lock_guard<std::mutex> guard(wavetable_paths[slot].lock);
    return wavetable_paths[slot].path;
  }
  // Whether a custom wavetable waits in oscillator slot `slot`.
  bool has_pending_wavetable(std::size_t slot) {
    std::lock_guard<std::mutex> guard(wavetable_slots[slot].lock);
    return wavetable_slots[slot].table != nullptr;
  }

  // A copy of the current values (relaxed loads), for the mappings.
  void load_values(std::array<double, kSynthParamCount>& out) const {
    for (std::size_t i = 0; i < kSynthParamCount; ++i) out[i] = values[i].load(std::memory_order_relaxed);
  }
};

}  // namespace orvane::synth
