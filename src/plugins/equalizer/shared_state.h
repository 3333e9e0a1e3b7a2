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
// The process body leaves what the editor draws here while an editor is
// open: peak meters, the spectra before and after the equalizer, every
// band's dynamic gain and the spectral gain curve of the band the editor
// focuses.
//
// Threads: values are written by the audio thread (host events), the main
// thread (flush while inactive, state load) and the editor, all without a
// lock; counters and selections are atomics. Meters, curves and gains are
// whole relaxed atomic floats: a reader may see points of two blocks side by
// side.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/framework/param_store.h"
#include "common/framework/block_beat.h"
#include "plugins/equalizer/params.h"

namespace orvane::equalizer {

// Points of every spectrum and band curve the editor draws, from 20 Hz to
// 20 kHz (or 0.45 of the rate below 44.4 kHz), log-spaced.
inline constexpr uint32_t kDisplayPoints = 192;
// Meter and spectrum floor, dB.
inline constexpr float kSilenceDb = -90.0f;

// One analyser picture of both channels, in dB, as the audio thread leaves it.
struct SpectrumSnapshot {
  SpectrumSnapshot();
  std::array<std::atomic<float>, kDisplayPoints> left;
  std::array<std::atomic<float>, kDisplayPoints> right;
};

// The editor's copy of a snapshot.
struct SpectrumCurves {
  std::array<float, kDisplayPoints> left{};
  std::array<float, kDisplayPoints> right{};
};

// Any thread; allocation-free.
SpectrumCurves copy_spectrum_snapshot(const SpectrumSnapshot& snapshot);

// The order of the four peak meters.
enum EqMeter : uint32_t { kMeterInLeft = 0, kMeterInRight = 1, kMeterOutLeft = 2, kMeterOutRight = 3 };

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

  // ---- what the editor draws (written by the audio thread) ----
  SpectrumSnapshot post_curves;  // output spectra
  SpectrumSnapshot pre_curves;   // input spectra
  // Each band's dynamic gain (dB) in the bank that ran the latest block.
  std::array<std::atomic<float>, kEqBandCount> band_dyn_gains{};
  // The spectral gain curve (dB) of display_band; zeros when that band has no
  // spectral dynamics.
  std::array<std::atomic<float>, kDisplayPoints> display_band_gains{};
  // Peak levels in dB within [-90, 20], in EqMeter order.
  std::array<std::atomic<float>, 4> level_meters;
  // Moves with every block that left meters and gains here.
  BlockBeat blocks;

  // ---- what the editor sets ----
  // The band whose spectral gain curve the editor shows; kNoBand for none.
  std::atomic<uint32_t> display_band{kNoBand};
  // An editor window is open: only then are meters and spectra measured.
  std::atomic<bool> editor_open{false};
  // This instance's billboard slot (set when it is claimed), so the editor
  // leaves itself out of the other instances it lists.
  std::atomic<uint32_t> billboard_slot{0xffffffffu};

  // Serialises the editor's gesture operations with the main thread's
  // rebuild of the gesture count (activation, editor destruction). Never
  // taken on the audio thread.
  std::mutex gesture_lock;
  // How much of gesture_depth the editor's gestures hold (under gesture_lock).
  uint32_t editor_gesture_depth = 0;
};

// Lowers gesture_depth by `by`, never below zero. Any thread; lock-free.
void eq_lower_gesture_depth(EqShared& shared, uint32_t by);

// Tells the host (through the notifier: on its main thread, as a restart
// request while active) when the latency or the port layout the values ask
// for differ from what it last heard. Any thread; allocation-free.
void eq_announce_changes(EqShared& shared);

// Records the current latency and layout as heard (activation: the host
// reads both after activating).
void eq_note_announced(EqShared& shared);

}  // namespace orvane::equalizer
