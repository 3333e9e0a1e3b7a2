// The sample player editor's background work: it builds what the engine
// plays after the editor published new zone lists or sample edits, and writes
// SFZ exports, so the window thread never decodes, builds or writes.
//
// Builds are coalesced: any number of requests made while one build runs give
// one more build, of the lists current when it starts (the newest wins).
// Jobs run in the order they were posted, one at a time, as one job of the
// worker's pool that drains what is asked for and ends when nothing is left.
// Destroying the worker runs what is still asked for (a publish made just
// before the window closed still reaches the engine, an export still writes)
// and joins.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/base/jobs.h"
#include "plugins/sampler/shared_state.h"

namespace orvane::sampler::editor {

class EditorWorker {
 public:
  explicit EditorWorker(std::shared_ptr<SamplerSharedState> shared);
  ~EditorWorker();
  EditorWorker(const EditorWorker&) = delete;
  EditorWorker& operator=(const EditorWorker&) = delete;

  // The engine should play the current lists and edits (`lists`), or only
  // the current edits over the instrument last built.
  // `reuse`: an instrument whose zones' samples the build may take (a zone an
  // undo brings back plays the sample it had).
  void request_build(bool lists, std::shared_ptr<const SamplerInstrument> reuse = nullptr);
  // Runs `job` on the worker after what is already asked for.
  void post(std::function<void()> job);
  // Waits until nothing is asked for or running (tests, benchmarks).
  void wait_idle();

 private:
  // Runs what is asked for until nothing is left.
  void drain();
  // Starts the draining job unless it runs; under mutex_.
  void start_locked();

  std::shared_ptr<SamplerSharedState> shared_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool build_lists_ = false;
  std::vector<std::shared_ptr<const SamplerInstrument>> reuse_;
  bool build_edits_ = false;
  bool busy_ = false;
  bool draining_ = false;  // a drain job is queued or running
  JobHandle drain_job_;
  JobPool pool_{"sampler-edit", 1};
};

}  // namespace orvane::sampler::editor
