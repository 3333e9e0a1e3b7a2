// The drum sampler's per-instance record, shared by reference count between
// the plug-in instance, its processor and the loader's notifications.
//
// Parameter values live in the framework's ParamStore (relaxed atomics); every
// writer also moves `change_counter`, and the next block copies the
// engine-side values into the engine. Texts (kit path, MIDI-map path,
// variation, state id, status) each sit behind their own reader-writer lock,
// which only main and editor threads take.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/base/locked_value.h"
#include "common/framework/log.h"
#include "common/framework/param_store.h"
#include "plugins/drums/download.h"
#include "plugins/drums/engine.h"
#include "plugins/drums/params.h"

namespace orvane::drums {

struct DrumsShared {
  DrumsShared();
  DrumsShared(const DrumsShared&) = delete;
  DrumsShared& operator=(const DrumsShared&) = delete;

  ParamStore params{drums_param_table(), ParamRule::Standard};
  // Bumped by every parameter or state change.
  std::atomic<uint64_t> change_counter{1};
  // Bit n: parameter n was last set by the editor and the host has not sent
  // that value back yet.
  std::atomic<uint32_t> editor_held{0};

  LockedValue<std::string> kit_path;
  LockedValue<std::string> midimap_path;
  LockedValue<std::string> variation;
  LockedValue<std::string> state_id;
  LockedValue<std::optional<std::string>> status_message;
  // The kit path last handed to the loader (empty: none yet). kit_path may
  // hold a bare catalogue label between a pick in the editor and the next
  // load; the state saves this path instead.
  LockedValue<std::string> loader_path;
  // The host's resource directory (none until the host sets one).
  LockedValue<std::optional<std::string>> resource_dir;
  // Names this instance's collected kit folder; from a process-wide count.
  const uint64_t instance_number;

  std::mutex note_names_lock;
  std::vector<std::pair<uint8_t, std::string>> note_names;

  std::atomic<uint32_t> kit_channel_count{0};
  std::atomic<uint8_t> shown_load_progress{0};
  // The latency the host last heard at an activation (0: none yet).
  uint32_t reported_latency = 0;
  // A processor was built: the host's rate is known, so a restored kit loads
  // at once instead of waiting for the activation.
  std::atomic<bool> activated{false};

  // Kit downloads the editor started: their threads belong to the instance,
  // so closing the editor's window never waits for one; joined (cancelled
  // first) when the instance goes.
  KitDownloads downloads;

  // The files already reported to the host's log in the current kit load.
  LoadFailures failures;

  // Declared last: destroyed first, so its loader threads are joined while
  // the notifier they call is still there.
  std::shared_ptr<DrumEngine> engine;
};

// Stores a host value (finite; clamped), moves the change counter and, when
// the value changed, asks an open editor to draw again.
void store_param(DrumsShared& shared, uint32_t id, double value);

// The editor's setter: stores, marks the value for the host's next flush
// (asking for one), holds it against host events until the host sends it
// back, and marks the host's state dirty.
void set_param_from_gui(DrumsShared& shared, uint32_t id, double value);

// Copies the engine-side parameters into the engine's settings (audio thread).
void sync_engine_settings(DrumEngine& engine, const ParamStore& params);

// Makes `path` the current kit and starts loading it (main thread). Files
// of the load that fail reach the host's log once each.
void apply_kit_path(DrumsShared& shared, const std::string& path);

// Installs the MIDI map at `path`: on success it becomes the MIDI-map path and
// the note names are published again; on failure the status says why and
// the host's log hears it.
void apply_midimap(DrumsShared& shared, const std::string& path);

// Rebuilds the note names from the installed MIDI map (sorted by note) and
// tells the host.
void publish_note_names(DrumsShared& shared);

// Main-thread follow-up: frees what was retired, mirrors the load progress
// and moves a finished load's error into the status.
void drums_on_main_thread(DrumsShared& shared);

}  // namespace orvane::drums
