// Background jobs: every loader, decoder, download and worker of the library
// runs its work here. A JobPool runs named jobs on at most `max_threads`
// threads of its own (start_thread: 2 MiB stack); jobs beyond the bound wait
// and start in the order they were submitted. Threads start when work
// arrives and end when the queue is empty, so an idle pool holds no thread.
//
// Each job gets a CancelToken it polls; cancelling a job that has not started
// removes it so it never runs. A job submitted with a stop function is never
// removed: cancelling it calls its stop once and it still runs (a job whose
// end a caller waits for, or that must give back what it holds). A job that
// throws ends itself only.
//
// Every pool alive in this copy of the library is listed in a registry of our
// own (nothing is registered with a process-wide library); clap_entry's
// deinit calls join_all_job_pools() so no job runs the library's code once the
// host unloads it.
//
// Thread contract: every member may be called from any thread, except that a
// job must not join itself or its own pool (it would wait for itself).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "common/base/result.h"
#include "common/base/threads.h"

namespace orvane {

namespace jobs_detail {
struct JobState;
struct PoolState;
}  // namespace jobs_detail

// What a job polls to learn it should stop early.
class CancelToken {
 public:
  bool cancelled() const;

 private:
  friend struct jobs_detail::PoolState;
  explicit CancelToken(const jobs_detail::JobState* state) : state_(state) {}
  const jobs_detail::JobState* state_;
};

enum class JobEnd {
  kCompleted,  // the body returned
  kCancelled,  // cancelled before it started: the body never ran
  kFailed,     // the body threw
};

// A submitted job. Dropping the handle neither cancels nor waits: the pool
// keeps the job until it ends.
class JobHandle {
 public:
  JobHandle() = default;

  bool valid() const { return state_ != nullptr; }
  // Asks the job to stop: a waiting job is dropped, a running one sees its
  // token cancelled.
  void cancel() const;
  // Waits until the job has ended (or was dropped) and says how it ended.
  JobEnd join() const;
  bool finished() const;

 private:
  friend struct jobs_detail::PoolState;
  std::shared_ptr<jobs_detail::JobState> state_;
  std::weak_ptr<jobs_detail::PoolState> pool_;
};

class JobPool {
 public:
  // How the pool starts a thread; start_thread unless a test injects a
  // starter that refuses or records.
  using ThreadStarter = std::function<Result<JoinableThread>(std::function<void()>)>;

  // `name` names the pool's threads (the system keeps 15 bytes of it).
  JobPool(std::string name, std::size_t max_threads, ThreadStarter starter = {});
  ~JobPool();  // cancels and joins everything, as join() does
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  using Body = std::function<void(const CancelToken&)>;

  // Queues `body` under `name`. An error when no thread of the pool runs and
  // the system refuses to start one: the job is then not kept. When threads
  // already run, a refused extra thread only means the job waits its turn.
  Result<JobHandle> submit(std::string name, Body body);
  // The same for a job that always runs: `stop` asks it to end soon (abort a
  // transfer, raise a flag) and is called once, by the thread that cancels
  // the job or joins the pool (a job submitted during a join: by the
  // submitter), whether the job waits or runs then. Never called when the
  // submit failed.
  Result<JobHandle> submit(std::string name, Body body, std::function<void()> stop);

  // Drops every waiting job (calls the stop of those that always run, which
  // still run), cancels the running ones and joins every thread of the pool,
  // jobs submitted meanwhile included. The pool takes work again afterwards.
  void join();

  // Threads of the pool not yet joined (running, or ended and not reaped).
  std::size_t thread_count() const;
  std::size_t max_threads() const;

 private:
  std::shared_ptr<jobs_detail::PoolState> state_;
};

// Runs body(0) .. body(count - 1) on the calling thread and up to
// max_threads() jobs of `pool`, each taking the next index until none is
// left, and returns when all have ended. Each index runs once, so results
// written per index do not depend on which thread ran it. Because the caller
// takes indices too, the loop finishes even when the pool cannot start a
// thread or its threads are busy (other loops, or the caller itself being one
// of its jobs). An error when a body threw: indices not yet taken then do not
// run.
Result<void> parallel_for(JobPool& pool, const std::string& name, std::size_t count,
                          const std::function<void(std::size_t)>& body);

// The pool file decoding runs on (kits, zones, SoundFont samples): one thread
// per processor, shared by every instance so that loads in several instances
// do not multiply the threads.
JobPool& decode_pool();

// Joins every pool of this copy of the library (see JobPool::join). Called by
// clap_entry's deinit; any thread but a job's.
void join_all_job_pools();

}  // namespace orvane
