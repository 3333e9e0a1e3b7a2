// The modeler's per-instance record, shared by reference count between the
// plug-in instance, its processor's caller and the editor.
//
// Parameters live in the framework's ParamStore. The model and impulse-
// response slots hand finished objects to the audio thread through a hand-
// over and a clear flag each, taken by the processor at the start of a block
// (the latest publish or clear wins; each object is taken once). What the
// audio thread replaces goes back on the slot's hand-over, which has room for
// one object, and the main thread frees it. The descriptive fields each sit behind a
// reader-writer lock of their own; the audio thread takes none of them.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/base/locked_value.h"
#include "common/base/hand_over.h"
#include "common/framework/param_store.h"
#include "plugins/modeler/dsp/ir.h"
#include "plugins/modeler/dsp/runner.h"
#include "plugins/modeler/instance_jobs.h"
#include "plugins/modeler/params.h"

namespace orvane::modeler {

inline constexpr std::string_view kModelerLogTarget = "orvane_plugins::modeler::plugin";

template <typename T>
using Locked = LockedValue<T>;

struct ModelInfo {
  std::optional<float> loudness, input_level_dbu, output_level_dbu, sample_rate;
};

// Held by shared_ptr (modeler_new_shared_state); a restore that starts a
// background re-download hands it a reference of its own.
struct ModelerShared : std::enable_shared_from_this<ModelerShared> {
  ModelerShared() = default;
  ~ModelerShared();
  ModelerShared(const ModelerShared&) = delete;
  ModelerShared& operator=(const ModelerShared&) = delete;

  ParamStore params{modeler_param_table()};

  Locked<std::string> model_path, ir_path, model_display_name, model_picture_path, ir_display_name, ir_picture_path;
  Locked<std::optional<std::string>> model_tone3000_ref, ir_tone3000_ref, model_tone3000_name, ir_tone3000_name;
  Locked<std::optional<std::string>> resource_directory;
  Locked<std::optional<ModelInfo>> model_info;
  Locked<std::optional<std::string>> status_text;

  // A built runner or prepared response on its way to the audio thread, and
  // what the audio thread replaced or dropped on its way back.
  HandOver<ModelRunner, 1> model_hand_over;
  HandOver<ImpulseResponse, 1> ir_hand_over;
  std::atomic<bool> model_cleared{false};
  std::atomic<bool> ir_cleared{false};
  // Set by the audio thread when it left a pending object that was prepared
  // for another rate; the main thread then prepares it again.
  std::atomic<bool> pending_needs_rate{false};

  // The model slot's order of changes: every load, clear and restore takes
  // the next generation under the lock, and a restore's background build
  // publishes only while its generation is still the latest, so a build that
  // finishes late never replaces what came after it.
  std::mutex model_slot_lock;
  uint64_t model_generation = 0;  // guarded by model_slot_lock
  // Restores whose model is still being built on a worker.
  std::atomic<uint32_t> model_builds{0};

  // Host samples of latency of the runner the active processor holds; stored
  // by the processor when it installs or drops a runner, and at activation.
  std::atomic<uint32_t> latency{0};
  // The longest block of the latest activation (loaders size responses by it).
  std::atomic<uint32_t> max_frames{4096};

  // What a retired processor held, for the next processor to take over
  // (main thread only: processors are built and freed there).
  std::mutex handback_lock;
  std::unique_ptr<ModelRunner> handback_model;
  std::unique_ptr<ImpulseResponse> handback_ir;

  // The background jobs that hold this record; stopped and awaited when the
  // host destroys the instance.
  std::shared_ptr<InstanceJobs> jobs = std::make_shared<InstanceJobs>();
};

std::shared_ptr<ModelerShared> modeler_new_shared_state();

// Main thread: frees what the audio thread handed back, and prepares again
// for the current rate a pending model or response the audio thread left
// because it was prepared for another rate.
void modeler_collect_returns(ModelerShared& shared);
// Any thread but the audio thread: that preparation for a given rate.
void modeler_prepare_pending_for(ModelerShared& shared, float rate);

// The slots. Any thread but the audio thread; the expensive work (reading,
// building, prewarming, decoding) happens on the calling thread before the
// object is published. A failure sets status_text and changes nothing else.
bool load_model(ModelerShared& shared, const std::string& path, bool notify_dirty,
                std::optional<std::string> display_name = std::nullopt,
                std::optional<std::string> picture_path = std::nullopt,
                std::optional<std::string> tone3000_ref = std::nullopt,
                std::optional<std::string> tone3000_name = std::nullopt);
bool load_ir(ModelerShared& shared, const std::string& path, bool notify_dirty,
             std::optional<std::string> display_name = std::nullopt,
             std::optional<std::string> picture_path = std::nullopt,
             std::optional<std::string> tone3000_ref = std::nullopt,
             std::optional<std::string> tone3000_name = std::nullopt);
void clear_model(ModelerShared& shared, bool notify_dirty);
// A restore (reload_model below) reads the model file on the calling thread
// and builds and prepares the model on a worker, so a host's state load
// returns at once; the saved fields are set before it returns, so a save right
// after the restore saves them. A build failure shows in status_text.
void clear_ir(ModelerShared& shared, bool notify_dirty);
// Restores a slot named by saved fields: the fields are set even when the
// load fails. Then a saved service reference starts a re-download (with its
// notice in status_text); without one the load error stays.
void reload_model(ModelerShared& shared, const std::string& path, std::optional<std::string> display_name,
                  std::optional<std::string> picture_path, std::optional<std::string> tone3000_ref,
                  std::optional<std::string> tone3000_name);
void reload_ir(ModelerShared& shared, const std::string& path, std::optional<std::string> display_name,
               std::optional<std::string> picture_path, std::optional<std::string> tone3000_ref,
               std::optional<std::string> tone3000_name);
void set_model_picture_path(ModelerShared& shared, std::string path);
void set_ir_picture_path(ModelerShared& shared, std::string path);

// The file stem of the path's last component (a trailing slash ignored), or
// the whole path when it has none.
std::string display_name_for(const std::string& path, const std::optional<std::string>& display_name);

}  // namespace orvane::modeler
