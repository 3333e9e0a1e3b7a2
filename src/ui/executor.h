// The executor a window runs its background work on: two worker threads and
// a timer queue. Work is either a plain job or a stream polled by the
// workers: a stream that is not ready has taken the waker it was given and
// calls it when it can go on (a timer fired, a channel got an item), and is
// then polled again on a worker. A sleep is a timer entry, never a blocked
// thread, so two workers serve any number of tickers.
//
// Destroying the executor cancels every timer, drops every task and joins the
// workers: nothing spawned on it outlives it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/base/jobs.h"
#include "ui/event.h"

namespace orvane::ui {

class Executor;

// Schedules a stream to be polled again; safe from any thread, any number of
// times, and after the stream or its executor are gone (then it does nothing).
class Waker {
 public:
  Waker() = default;
  explicit Waker(std::function<void()> wake) : wake_(std::make_shared<std::function<void()>>(std::move(wake))) {}
  void wake() const {
    if (wake_ && *wake_) (*wake_)();
  }
  static Waker noop() { return Waker(); }
  bool operator==(const Waker& o) const { return wake_ == o.wake_; }

 private:
  std::shared_ptr<std::function<void()>> wake_;
};

// One step of a stream: an item, the end, or not ready yet (the waker given
// to the poll will be called when it may be ready).
template <typename T>
struct Poll {
  enum class Kind : uint8_t { Item, End, Pending };
  Kind kind = Kind::Pending;
  std::optional<T> item;

  static Poll ready(T v) { return Poll{Kind::Item, std::move(v)}; }
  static Poll end() { return Poll{Kind::End, std::nullopt}; }
  static Poll pending() { return Poll{Kind::Pending, std::nullopt}; }
  bool is_item() const { return kind == Kind::Item; }
  bool is_end() const { return kind == Kind::End; }
  bool is_pending() const { return kind == Kind::Pending; }
};

template <typename T>
class Stream {
 public:
  virtual ~Stream() = default;
  virtual Poll<T> poll(const Waker& waker) = 0;
};
template <typename T>
using BoxStream = std::unique_ptr<Stream<T>>;

class Executor {
 public:
  explicit Executor(unsigned workers = 2);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Runs `job` on a worker.
  void spawn_job(std::function<void()> job);
  // Runs `job` on a worker at `when` (or as soon after as a worker is free).
  // A timer not yet fired when the executor goes is dropped unrun.
  void at(Instant when, std::function<void()> job);

  // Polls `stream` on the workers until it ends, handing every item to
  // `sink` (on a worker). `sink` answers false when nobody takes items any
  // more: the task then stops. The returned handle cancels the task when
  // `cancel` is called on it (dropping the handle does not).
  template <typename T>
  uint64_t spawn(BoxStream<T> stream, std::function<bool(T)> sink);
  // Stops a task: it is not polled again and its stream is dropped.
  void cancel(uint64_t task);

  // The executor entered on this thread (see Enter), or none.
  static Executor* current();
  class Enter {
   public:
    explicit Enter(Executor& e);
    ~Enter();
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;

   private:
    Executor* previous_;
  };

  // Whether the calling thread is one of this executor's workers.
  bool on_worker() const;
  // Tasks alive (spawned, not ended, not cancelled).
  size_t task_count() const;

 private:
  struct TaskCell;
  struct Timer {
    Instant when;
    uint64_t seq;
    std::function<void()> job;
  };
  void run_worker();
  void schedule(const std::shared_ptr<TaskCell>& cell);
  void poll_task(const std::shared_ptr<TaskCell>& cell);
  uint64_t add_task(std::function<bool(const Waker&)> step);
  Waker waker_for(const std::shared_ptr<TaskCell>& cell);

  // What wakers reach the executor through: emptied first at teardown, so a
  // waker called from another thread meanwhile (a channel's sender) either
  // schedules before the executor stops or finds it gone, never half gone.
  struct Gate {
    std::mutex mutex;
    Executor* executor = nullptr;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<Timer> timers_;  // a heap on (when, seq)
  uint64_t timer_seq_ = 0;
  std::unordered_map<uint64_t, std::shared_ptr<TaskCell>> tasks_;
  uint64_t next_task_ = 1;
  bool stopping_ = false;
  // Each worker is one long job on this executor's own pool; declared last
  // so that it is joined (by the destructor) before anything it reads goes.
  JobPool workers_;
};

// A task's state: its step (poll the stream once, hand any item on; true
// when the task is over) and whether it is scheduled or being polled, so
// that a wake while it runs polls it once more instead of twice at a time.
struct Executor::TaskCell {
  enum class State : uint8_t { Idle, Scheduled, Running, Notified, Done };
  uint64_t id = 0;
  std::mutex mutex;
  State state = State::Idle;
  std::function<bool(const Waker&)> step;
  Waker waker;  // one per task, so that a stream can tell a new waker from the one it holds
};

template <typename T>
uint64_t Executor::spawn(BoxStream<T> stream, std::function<bool(T)> sink) {
  auto s = std::shared_ptr<Stream<T>>(std::move(stream));
  return add_task([s, sink = std::move(sink)](const Waker& waker) {
    for (;;) {
      Poll<T> p = s->poll(waker);
      if (p.is_pending()) return false;
      if (p.is_end()) return true;
      if (!sink(std::move(*p.item))) return true;
    }
  });
}

// Drives a stream on the calling thread until its next item or its end,
// sleeping while it is not ready. For tests and for work that must finish
// before going on.
template <typename T>
Poll<T> block_on_next(Stream<T>& stream) {
  struct Flag {
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
  };
  auto flag = std::make_shared<Flag>();
  Waker waker([flag] {
    std::lock_guard lock(flag->m);
    flag->woken = true;
    flag->cv.notify_all();
  });
  for (;;) {
    Poll<T> p = stream.poll(waker);
    if (!p.is_pending()) return p;
    std::unique_lock lock(flag->m);
    flag->cv.wait(lock, [&] { return flag->woken; });
    flag->woken = false;
  }
}

}  // namespace orvane::ui
