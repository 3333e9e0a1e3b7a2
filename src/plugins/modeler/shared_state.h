// The modeler's per-instance record, shared by reference count between the
// plug-in instance, its processor's caller and the editor.
//
// Parameters live in the framework's ParamStore. The model and impulse-
// response slots hand finished objects to the audio thread through a
// SlotHandOver each, taken by the processor at the start of a block. What the
// audio thread replaces goes back on the slot's hand-over, which has room for
// one object, and the main thread frees it. What a slot names (its path,
// names, picture and service item) sits behind one reader-writer lock per
// slot, the other descriptive fields behind one each; the audio thread takes
// none of them.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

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

// What a slot names: its file, the name and picture it shows, and the service
// item it came from. A load, clear or restore writes it as a whole, so a state
// save never reads half of one load and half of another.
struct SlotRecord {
  std::string path, display_name, picture_path;
  std::optional<std::string> tone3000_ref, tone3000_name;
};

// A slot's record under one reader-writer lock (the audio thread takes none).
class SlotRecordLock {
 public:
  SlotRecord get() const {
    std::shared_lock lock(lock_);
    return record_;
  }
  // `change` edits the record under the lock; keep it short.
  template <typename Change>
  void update(Change&& change) {
    std::unique_lock lock(lock_);
    change(record_);
  }
  template <auto Field>
  auto field() const {
    std::shared_lock lock(lock_);
    return record_.*Field;
  }

 private:
  mutable std::shared_mutex lock_;
  SlotRecord record_;
};

// One field of a slot's record, for a reader or writer that needs no other.
template <auto Field>
class SlotField {
 public:
  explicit SlotField(SlotRecordLock& record) : record_(record) {}
  SlotField(const SlotField&) = delete;
  SlotField& operator=(const SlotField&) = delete;

  auto get() const { return record_.field<Field>(); }
  template <typename V>
  void set(V&& value) {
    record_.update([&](SlotRecord& r) { r.*Field = std::forward<V>(value); });
  }

 private:
  SlotRecordLock& record_;
};

// One slot's way to the audio thread and back: the hand-over of finished
// objects and the slot's clear flag, which go together (the latest publish or
// clear wins; each object is taken once).
template <typename T>
class SlotHandOver {
 public:
  // Any thread but the audio thread: a new object for the slot (nullptr
  // withdraws what waits, as a newer publication would replace it) ...
  void publish(std::unique_ptr<T> object) {
    hand_over_.publish(std::move(object));
    cleared_.store(false, std::memory_order_release);
  }
  // ... or the slot emptied: the audio thread lets go of what it holds.
  void withdraw() {
    hand_over_.publish(nullptr);
    cleared_.store(true, std::memory_order_release);
  }
  bool has_pending() const { return hand_over_.has_pending(); }

  // Main thread: frees what the audio thread handed back.
  void collect() { hand_over_.collect(); }

  // Main thread: a pending object prepared for another rate than `rate` (its
  // load raced a rate change) is prepared again by `prepare`, off the audio
  // thread, and put back unless a newer object took its place meanwhile.
  template <typename Prepare>
  void reprepare_pending(float rate, Prepare&& prepare) {
    // Taken out to be looked at: a loader may replace (and free) what is
    // pending at any time.
    std::unique_ptr<T> taken = hand_over_.take();
    if (!taken) return;
    if (taken->host_rate != rate) prepare(*taken, rate);
    const T* back = taken.get();
    if (!hand_over_.put_back(taken)) return;  // superseded
    // A clear that came while it was out wins.
    if (cleared_.load(std::memory_order_acquire)) hand_over_.retract(back);
  }

  // Main thread, at activation: applies the slot's clear and its pending
  // object to what a new processor takes over (no audio thread runs then).
  void settle(std::unique_ptr<T>& held) {
    if (cleared_.exchange(false, std::memory_order_acq_rel)) held.reset();
    if (std::unique_ptr<T> fresh = hand_over_.take()) held = std::move(fresh);
  }

  // Audio thread, at the start of a block: a clear, then a new object. What
  // is replaced goes back on the hand-over; while an object the main thread
  // has not collected is still on its way back, the slot's requests wait for
  // a later block (a slot has at most one object on its way back). Returns
  // whether something went back.
  //
  // Only an object `ready` accepts (one prepared for the processor's rate) is
  // taken: preparing for another rate resamples and may allocate, so such an
  // object goes back to its slot and the main thread prepares it again
  // (`stale` is set); if a newer object arrived meanwhile, the stale one goes
  // back.
  template <typename Ready>
  bool take_for_block(std::unique_ptr<T>& held, Ready&& ready, bool& stale) {
    bool returned = false;
    if (held && hand_over_.room() == 0) return false;
    if (cleared_.exchange(false, std::memory_order_acq_rel) && held) returned = hand_over_.give_back(held);
    // Taking needs room on the way back for what it may let go of.
    if (hand_over_.room() == 0) return returned;
    if (std::unique_ptr<T> fresh = hand_over_.take()) {
      if (!ready(*fresh)) {
        if (hand_over_.put_back(fresh)) {
          stale = true;
        } else {
          returned = hand_over_.give_back(fresh) || returned;  // room checked above
        }
        return returned;
      }
      std::unique_ptr<T> old = std::exchange(held, std::move(fresh));
      if (old) returned = hand_over_.give_back(old) || returned;
    }
    return returned;
  }

 private:
  HandOver<T, 1> hand_over_;
  std::atomic<bool> cleared_{false};
};

// The model slot's order of changes: every load, clear and restore takes the
// next generation under the lock, and a restore's background build publishes
// only while its generation is still the latest, so a build that finishes
// late never replaces what came after it. Also counts the restores whose
// model is still being built on a worker.
class ModelOrder {
 public:
  // A new change; `then` runs under the lock, so no other change comes
  // between taking the generation and it.
  template <typename Then>
  uint64_t next(Then&& then) {
    std::lock_guard lock(lock_);
    ++generation_;
    then();
    return generation_;
  }
  uint64_t next() {
    return next([] {});
  }
  bool is_latest(uint64_t generation) const {
    std::lock_guard lock(lock_);
    return generation_ == generation;
  }
  // Runs `then` under the lock while `generation` is still the latest;
  // returns whether it was.
  template <typename Then>
  bool if_latest(uint64_t generation, Then&& then) {
    std::lock_guard lock(lock_);
    if (generation_ != generation) return false;
    then();
    return true;
  }

  // A restore's build: begun (a new change) on the restoring thread, ended on
  // its worker; builds_running is what tests and benches wait on.
  uint64_t begin_build() {
    const uint64_t generation = next();
    builds_.fetch_add(1, std::memory_order_acq_rel);
    return generation;
  }
  void end_build() { builds_.fetch_sub(1, std::memory_order_acq_rel); }
  uint32_t builds_running() const { return builds_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex lock_;
  uint64_t generation_ = 0;
  std::atomic<uint32_t> builds_{0};
};

// What a retired processor held, for the next processor to take over (main
// thread only: processors are built and freed there).
class Handback {
 public:
  void keep(std::unique_ptr<ModelRunner> runner, std::unique_ptr<ImpulseResponse> ir) {
    std::lock_guard lock(lock_);
    if (runner) runner_ = std::move(runner);
    if (ir) ir_ = std::move(ir);
  }
  std::pair<std::unique_ptr<ModelRunner>, std::unique_ptr<ImpulseResponse>> take() {
    std::lock_guard lock(lock_);
    return {std::move(runner_), std::move(ir_)};
  }

 private:
  std::mutex lock_;
  std::unique_ptr<ModelRunner> runner_;
  std::unique_ptr<ImpulseResponse> ir_;
};

// Held by shared_ptr (modeler_new_shared_state); a restore that starts a
// background re-download hands it a reference of its own. Every member two
// threads reach is an object that guards itself (a locked value, a hand-over,
// a lock with what it guards) or sits behind a method.
class ModelerShared : public std::enable_shared_from_this<ModelerShared> {
 public:
  ModelerShared() = default;
  ~ModelerShared();
  ModelerShared(const ModelerShared&) = delete;
  ModelerShared& operator=(const ModelerShared&) = delete;

  ParamStore params{modeler_param_table()};

  // What each slot names, whole (model_record, ir_record) and field by field.
  SlotRecordLock model_record, ir_record;
  SlotField<&SlotRecord::path> model_path{model_record}, ir_path{ir_record};
  SlotField<&SlotRecord::display_name> model_display_name{model_record}, ir_display_name{ir_record};
  SlotField<&SlotRecord::picture_path> model_picture_path{model_record}, ir_picture_path{ir_record};
  SlotField<&SlotRecord::tone3000_ref> model_tone3000_ref{model_record}, ir_tone3000_ref{ir_record};
  SlotField<&SlotRecord::tone3000_name> model_tone3000_name{model_record}, ir_tone3000_name{ir_record};
  Locked<std::optional<std::string>> resource_directory;
  Locked<std::optional<ModelInfo>> model_info;
  Locked<std::optional<std::string>> status_text;

  // A built runner or prepared response on its way to the audio thread, and
  // what the audio thread replaced or dropped on its way back.
  SlotHandOver<ModelRunner> model_hand_over;
  SlotHandOver<ImpulseResponse> ir_hand_over;
  ModelOrder model_order;
  Handback handback;

  // The background jobs that hold this record; stopped and awaited when the
  // host destroys the instance.
  const std::shared_ptr<InstanceJobs> jobs = std::make_shared<InstanceJobs>();

  // Host samples of latency of the runner the active processor holds; stored
  // by the processor when it installs or drops a runner, and at activation.
  uint32_t latency() const { return latency_.load(std::memory_order_acquire); }
  void set_latency(uint32_t samples) { latency_.store(samples, std::memory_order_release); }
  // The longest block of the latest activation (loaders size responses by it).
  uint32_t max_frames() const { return max_frames_.load(std::memory_order_relaxed); }
  void set_max_frames(uint32_t frames) { max_frames_.store(frames, std::memory_order_relaxed); }
  // Raised by the audio thread when it left a pending object that was
  // prepared for another rate; the main thread takes it and prepares the
  // object again.
  void flag_pending_needs_rate() { pending_needs_rate_.store(true, std::memory_order_release); }
  bool take_pending_needs_rate() { return pending_needs_rate_.exchange(false, std::memory_order_acq_rel); }

 private:
  std::atomic<uint32_t> latency_{0};
  std::atomic<uint32_t> max_frames_{4096};
  std::atomic<bool> pending_needs_rate_{false};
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
