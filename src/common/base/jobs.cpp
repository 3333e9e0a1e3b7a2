#include "common/base/jobs.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/base/thread_check.h"
#include "common/base/threads.h"

namespace orvane {
namespace jobs_detail {

struct PoolState;

// The pool and the job the calling thread runs, for the thread checks
// (thread_check.h): a job that joins itself or its own pool would wait for
// itself for ever. The audio thread submits and joins nothing either: both
// allocate or wait.
thread_local const PoolState* tl_worker_of = nullptr;
thread_local const void* tl_running_job = nullptr;

struct JobState {
  std::string name;
  JobPool::Body body;
  std::atomic<bool> cancel{false};
  // A job with a stop function always runs; the function is called once.
  std::function<void()> stop;
  bool always_runs = false;
  std::atomic<bool> stop_called{false};

  // Cancels the job; a job that always runs is asked to stop. Without the
  // pool's lock: a stop function may take locks of its own.
  void ask_to_stop() {
    cancel.store(true);
    if (always_runs && !stop_called.exchange(true)) stop();
  }

  std::mutex lock;
  std::condition_variable ended_cv;
  bool ended = false;
  JobEnd end = JobEnd::kCompleted;

  void finish(JobEnd how) {
    body = nullptr;  // release what the body held before telling joiners
    std::lock_guard<std::mutex> guard(lock);
    end = how;
    ended = true;
    ended_cv.notify_all();
  }
};

struct PoolState : std::enable_shared_from_this<PoolState> {
  std::string name;
  std::size_t max_threads = 1;
  JobPool::ThreadStarter starter;

  mutable std::mutex lock;
  std::deque<std::shared_ptr<JobState>> pending;
  std::vector<std::shared_ptr<JobState>> running;
  std::vector<JoinableThread> threads;
  std::size_t live = 0;     // workers that have not left their loop
  std::size_t joining = 0;  // joins in progress: new jobs start cancelled

  static void name_thread(const std::string& text) {
    std::string short_name = text.substr(0, 15);
    pthread_setname_np(pthread_self(), short_name.c_str());
  }

  void work() {
    for (;;) {
      std::shared_ptr<JobState> job;
      {
        std::lock_guard<std::mutex> guard(lock);
        if (pending.empty()) {
          --live;
          return;
        }
        job = std::move(pending.front());
        pending.pop_front();
        running.push_back(job);
      }
      name_thread(job->name.empty() ? name : job->name);
      JobEnd how = JobEnd::kCompleted;
      tl_worker_of = this;
      tl_running_job = job.get();
      try {
        job->body(CancelToken(job.get()));
      } catch (...) {
        how = JobEnd::kFailed;  // a failing job ends itself only
      }
      tl_running_job = nullptr;
      {
        std::lock_guard<std::mutex> guard(lock);
        running.erase(std::find(running.begin(), running.end(), job));
      }
      job->finish(how);
    }
  }

  void reap_ended() {
    std::vector<JoinableThread> ended;
    {
      std::lock_guard<std::mutex> guard(lock);
      auto done =
          std::stable_partition(threads.begin(), threads.end(), [](const JoinableThread& t) { return !t.finished(); });
      std::move(done, threads.end(), std::back_inserter(ended));
      threads.erase(done, threads.end());
    }
    for (JoinableThread& t : ended) t.join();
  }

  Result<JobHandle> submit(std::string job_name, JobPool::Body body, std::function<void()> stop) {
    auto job = std::make_shared<JobState>();
    job->name = std::move(job_name);
    job->body = std::move(body);
    job->always_runs = static_cast<bool>(stop);
    job->stop = std::move(stop);
    reap_ended();
    Result<JobHandle> handle = enqueue(job);
    // Submitted during a join: cancelled at once, and told so.
    if (handle && job->cancel.load()) job->ask_to_stop();
    return handle;
  }

  Result<JobHandle> enqueue(const std::shared_ptr<JobState>& job) {
    // Threads start and are recorded under the lock: a join running on
    // another thread either finds a thread or ran before it was started.
    std::lock_guard<std::mutex> guard(lock);
    if (joining > 0) job->cancel.store(true);
    pending.push_back(job);
    if (live < max_threads) {
      threads.reserve(threads.size() + 1);
      auto body = [self = shared_from_this()] { self->work(); };
      Result<JoinableThread> thread = starter ? starter(std::move(body)) : start_thread(std::move(body));
      if (thread) {
        ++live;
        threads.push_back(std::move(*thread));
      } else if (live == 0) {
        pending.pop_back();  // nobody would ever run it
        return Error{thread.error()};
      }
    }
    JobHandle handle;
    handle.state_ = job;
    handle.pool_ = weak_from_this();
    return handle;
  }

  void cancel(const std::shared_ptr<JobState>& job) {
    job->ask_to_stop();
    if (job->always_runs) return;
    {
      std::lock_guard<std::mutex> guard(lock);
      auto it = std::find(pending.begin(), pending.end(), job);
      if (it == pending.end()) return;
      pending.erase(it);
    }
    job->finish(JobEnd::kCancelled);
  }

  void join() {
    thread_check::expect_off_audio_thread("JobPool::join");
    if (thread_check::enabled && tl_worker_of == this)
      thread_check::violation("JobPool::join", "a thread that is not one of the pool's own");
    {
      std::lock_guard<std::mutex> guard(lock);
      ++joining;
    }
    for (;;) {
      std::deque<std::shared_ptr<JobState>> dropped;
      std::vector<std::shared_ptr<JobState>> stopping;
      std::vector<JoinableThread> taken;
      {
        std::lock_guard<std::mutex> guard(lock);
        // Jobs that always run stay queued; the pool's threads run them
        // before they end (a queued job means a thread that has not left).
        std::deque<std::shared_ptr<JobState>> kept;
        for (auto& job : pending) (job->always_runs ? kept : dropped).push_back(std::move(job));
        pending.swap(kept);
        stopping.assign(pending.begin(), pending.end());
        stopping.insert(stopping.end(), running.begin(), running.end());
        taken.swap(threads);
      }
      for (const auto& job : stopping) job->ask_to_stop();
      for (const auto& job : dropped) {
        job->cancel.store(true);
        job->finish(JobEnd::kCancelled);
      }
      if (taken.empty() && dropped.empty()) break;
      for (JoinableThread& t : taken) t.join();
    }
    std::lock_guard<std::mutex> guard(lock);
    --joining;
  }
};

namespace {

// The pools alive in this copy of the library. Never destroyed: a pool may be
// a function-local static destroyed after this list would be.
struct Registry {
  std::mutex lock;
  std::vector<std::shared_ptr<PoolState>> pools;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace
}  // namespace jobs_detail

using jobs_detail::JobState;
using jobs_detail::PoolState;

bool CancelToken::cancelled() const { return state_->cancel.load(std::memory_order_relaxed); }

void JobHandle::cancel() const {
  if (!state_) return;
  if (auto pool = pool_.lock()) {
    pool->cancel(state_);
  } else {
    state_->ask_to_stop();
  }
}

JobEnd JobHandle::join() const {
  if (!state_) return JobEnd::kCancelled;
  thread_check::expect_off_audio_thread("JobHandle::join");
  if (thread_check::enabled && jobs_detail::tl_running_job == state_.get())
    thread_check::violation("JobHandle::join", "a thread other than the job's own");
  std::unique_lock<std::mutex> guard(state_->lock);
  state_->ended_cv.wait(guard, [&] { return state_->ended; });
  return state_->end;
}

bool JobHandle::finished() const {
  if (!state_) return true;
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->ended;
}

JobPool::JobPool(std::string name, std::size_t max_threads, ThreadStarter starter)
    : state_(std::make_shared<PoolState>()) {
  state_->name = std::move(name);
  state_->starter = std::move(starter);
  state_->max_threads = std::max<std::size_t>(1, max_threads);
  auto& r = jobs_detail::registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.pools.push_back(state_);
}

JobPool::~JobPool() {
  state_->join();
  auto& r = jobs_detail::registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.pools.erase(std::find(r.pools.begin(), r.pools.end(), state_));
}

Result<JobHandle> JobPool::submit(std::string name, Body body) {
  thread_check::expect_off_audio_thread("JobPool::submit");
  return state_->submit(std::move(name), std::move(body), {});
}

Result<JobHandle> JobPool::submit(std::string name, Body body, std::function<void()> stop) {
  thread_check::expect_off_audio_thread("JobPool::submit");
  return state_->submit(std::move(name), std::move(body), std::move(stop));
}

void JobPool::join() { state_->join(); }

std::size_t JobPool::thread_count() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->threads.size();
}

std::size_t JobPool::max_threads() const { return state_->max_threads; }

namespace {

// What an exception says: "out of memory" for an allocation that failed.
std::string exception_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return {};
}

}  // namespace

Result<void> parallel_for(JobPool& pool, const std::string& name, std::size_t count,
                          const std::function<void(std::size_t)>& body) {
  if (count == 0) return {};
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  // What the first body that threw said, for the error.
  std::mutex reason_lock;
  std::string reason;
  // Takes indices until none is left, the loop failed or `stop` says so.
  auto take = [&](auto&& stop) {
    while (!failed.load(std::memory_order_relaxed) && !stop()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        body(i);
      } catch (...) {
        if (!failed.exchange(true)) {
          std::lock_guard<std::mutex> guard(reason_lock);
          try {
            reason = exception_text(std::current_exception());
          } catch (...) {
          }
        }
      }
    }
  };

  std::vector<JobHandle> handles;
  const std::size_t helpers = std::min(count - 1, pool.max_threads());
  handles.reserve(helpers);
  for (std::size_t w = 0; w < helpers; ++w) {
    Result<JobHandle> handle =
        pool.submit(name, [&](const CancelToken& token) { take([&] { return token.cancelled(); }); });
    if (!handle) break;  // the caller and the started jobs take the rest
    handles.push_back(std::move(*handle));
  }
  take([] { return false; });
  // Every index is taken now. Jobs still waiting for a thread (the pool busy
  // with other loops, or the caller one of its own jobs) would find nothing:
  // drop them rather than wait for a thread that may never come.
  for (const JobHandle& h : handles) h.cancel();
  for (const JobHandle& h : handles) h.join();
  if (failed.load()) return make_error(reason.empty() ? "a parallel job failed" : "a parallel job failed: " + reason);
  return {};
}

JobPool& decode_pool() {
  static JobPool pool("orvane-decode", std::max(1u, std::thread::hardware_concurrency()));
  return pool;
}

void join_all_job_pools() {
  if (thread_check::enabled && jobs_detail::tl_worker_of != nullptr)
    thread_check::violation("join_all_job_pools", "a thread that is no pool's");
  std::vector<std::shared_ptr<PoolState>> pools;
  {
    auto& r = jobs_detail::registry();
    std::lock_guard<std::mutex> guard(r.lock);
    pools = r.pools;
  }
  // A job of one pool may hand work to another pool already joined: go round
  // until every pool is idle.
  for (;;) {
    for (const auto& pool : pools) pool->join();
    bool idle = true;
    for (const auto& pool : pools) {
      std::lock_guard<std::mutex> guard(pool->lock);
      idle = idle && pool->threads.empty() && pool->pending.empty();
    }
    if (idle) return;
  }
}

}  // namespace orvane
