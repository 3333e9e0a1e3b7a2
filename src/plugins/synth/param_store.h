// The synthesizer's parameter operations on top of the framework's store: the
// block's change list of host values, editor edits and gestures with the
// synthesizer's audio-side marks, the custom wavetable slots, and the editor's
// modulation-route test.
//
// Who runs what:
//   - apply_synth_param_events: the audio thread, once per block; no lock, no
//     allocation. The host's flush goes through the framework's params
//     extension and synth_after_host_value.
//   - synth_apply_param with notify, synth_begin_gesture, synth_end_gesture:
//     the editor thread.
//   - synth_lock_slot: editor, preset and state loads, resource collect.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "clap/clap.h"
#include "clap/events.h"
#include "common/dsp/osc/wavetable_source.h"
#include "plugins/synth/shared_state.h"

namespace orvane::synth {

// One entry of a block's change list: a parameter the host or the editor
// changed and the value it had when listed. id 0xFFFF marks an empty entry.
struct SynthParamChange {
  uint16_t id = 0xFFFF;
  double value = 0.0;
};

inline constexpr std::size_t kSynthChangeListSize = 32;
inline constexpr uint16_t kSynthNoChange = 0xFFFF;
using SynthChangeList = std::array<SynthParamChange, kSynthChangeListSize>;

// Empties every entry (id 0xFFFF, value 0).
void clear_change_list(SynthChangeList& list);
// The number of filled entries (they fill from the front).
std::size_t change_list_count(const SynthChangeList& list);

// Applies the core-space gesture and value events of `in` to the store, in
// list order (see apply_param_events: ids without a row, wrong sizes, values
// during a gesture and non-finite values are skipped). Each stored value moves
// the change counter when it changed, is listed in `changes` while there is
// room and, with `sections`, adds its mapping family's bit there (listed or
// not). Every event is applied even when the list is full; the answer is true
// when some applied value did not fit the list.
bool apply_synth_param_events(SynthSharedState& shared, const clap::InputEvents& in, SynthChangeList& changes,
                              SynthSections* sections = nullptr);

// The follow-up of a host value outside a block (the params extension's
// flush): the id is marked for the audio side, so the next block refreshes
// its section even when that block lists changes of its own, and the counter
// moves when the value changed.
void synth_after_host_value(SynthSharedState& shared, uint32_t id, bool changed);

// Stores one value of a row, normalised by the store's rule. Nothing happens
// when the stored value already equals it, when it is not finite or when no
// row carries the id. notify false: the change counter moves. notify true
// (editor): the value is marked for the host (with a flush request and a dirty
// state, as every editor edit), and at most 60 times per second per id the id
// is marked for the audio side and the counter moves; synth_end_gesture
// delivers the last value of a faster drag.
void synth_apply_param(SynthSharedState& shared, uint16_t id, bool notify, double value);

// The editor starts dragging `id`: GESTURE_BEGIN pending for the host, host
// value events for it dropped until the end.
void synth_begin_gesture(SynthSharedState& shared, uint16_t id);

// The editor ends an edit of `id` (a drag, or right after a one-shot change):
// the final value reaches the audio side, GESTURE_END is pending for the host,
// the gesture mark is cleared.
void synth_end_gesture(SynthSharedState& shared, uint16_t id);

// Puts a custom wavetable and its file path into oscillator slot `slot`
// (0..2); the process body installs the table, or clears the engine's when
// it is empty, at its next block. A slot above 2 discards both. Takes the
// slot's two mutexes one after the other, never together.
void synth_lock_slot(SynthSharedState& shared, std::size_t slot, dsp::WavetableHandle table,
                     std::optional<std::string> path);

// True when one of the twelve modulation routes takes LFO `lfo` (0..4; any
// other index stands for the engine source 10) to target code `target` with
// a depth whose magnitude exceeds 0.001. `values` are indexed by id.
bool mod_route_active(std::span<const double> values, unsigned lfo, uint8_t target);
bool mod_route_active(const SynthSharedState& shared, unsigned lfo, uint8_t target);

// Logs (through the framework's log) that a wavetable copied by the
// resource-directory collect did not load, with the copy's path and the error.
inline constexpr std::string_view kSynthLogTarget = "orvane_plugins::synth::plugin";
inline constexpr std::string_view kCollectWavetableFailure =
    "Synth resource_directory collect: failed to load copied wavetable";
void log_collect_wavetable_failure(std::string_view path, std::string_view error);

}  // namespace orvane::synth
