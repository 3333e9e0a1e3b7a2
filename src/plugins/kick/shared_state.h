// What a kick instance shares between the host's main thread, the audio
// thread and the editor.
//
// Two views of one kit: the shared KickBank (instruments and curves as the
// editor, the state and the presets see them), guarded by the bank lock, and
// the 1,984 parameter values in the ParamStore. A writer of the bank edits or
// replaces it under the lock, increments the bank generation, then publishes
// a processor-ready copy (KickKit) on `kits`. The audio thread never takes
// the bank lock: at a block's start it takes the pending kit and adopts it;
// the kits it is done with come back on the same hand-over, and the main
// thread or the next publisher frees them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "common/framework/param_store.h"
#include "plugins/kick/dsp/engine.h"
#include "plugins/kick/params.h"

namespace orvane::kick {

struct KickSharedState {
  KickSharedState();
  ~KickSharedState();
  KickSharedState(const KickSharedState&) = delete;
  KickSharedState& operator=(const KickSharedState&) = delete;

  ParamStore params{kick_param_table(), ParamRule::Standard, kKickParamCount};

  std::mutex bank_lock;
  KickBank bank;  // guarded by bank_lock

  std::atomic<uint64_t> bank_generation{0};
  // Moves with every stored value; the processor applies values when it moved.
  std::atomic<uint64_t> param_generation{1};

  // The newest kit for the audio thread, and the kits it let go of.
  KickKitHandOver kits;

  std::mutex clipboard_lock;
  std::optional<KickInstrument> clipboard;  // the editor's copy and paste

  std::atomic<float> output_level_db{-60.0f};
};

std::shared_ptr<KickSharedState> kick_new_shared_state();

// Stores a value as the host or editor gives it (clamped, snapped to the
// row's step) and moves the parameter generation. With notify (an editor
// edit) the host is told of the value and the state is marked dirty. A Key
// Min, Key Max or MIDI Channel change tells the host, on its main thread,
// that the note names changed. Any thread.
void kick_set_param(KickSharedState& shared, uint32_t id, bool notify, double value);

// After the bank was replaced or edited under the bank lock (the caller still
// holds it): brings the bank's frequencies (and their curves) to the stored
// values, moves the bank generation and publishes a copy for the audio
// thread. A kit the audio thread never took is freed here. Main or editor
// thread.
void kick_publish_bank_locked(KickSharedState& shared);

// Frees the kits the audio thread handed back (main thread).
void kick_collect_retired(KickSharedState& shared);

}  // namespace orvane::kick
