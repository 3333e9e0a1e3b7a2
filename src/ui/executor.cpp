#include "ui/executor.h"

#include <algorithm>
#include <system_error>

namespace orvane::ui {

namespace {
thread_local Executor* current_executor = nullptr;
// The executor whose worker the calling thread is, if any.
thread_local const Executor* worker_of = nullptr;
}  // namespace

Executor::Enter::Enter(Executor& e) : previous_(current_executor) { current_executor = &e; }
Executor::Enter::~Enter() { current_executor = previous_; }

namespace {
struct Later {
  template <typename T>
  bool operator()(const T& a, const T& b) const {
    return a.when != b.when ? a.when > b.when : a.seq > b.seq;
  }
};
}  // namespace

Executor::Executor(unsigned workers) : workers_("orvane-ui", std::max(1u, workers)) {
  gate_->executor = this;
  for (unsigned i = 0; i < workers; ++i) {
    Result<JobHandle> worker = workers_.submit("orvane-ui", [this](const CancelToken&) { run_worker(); });
    // Without a single worker nothing would ever run: fail as the thread
    // start itself would. With some, the others only wait their turn.
    if (!worker && i == 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), worker.error());
  }
}

Executor::~Executor() {
  {
    std::lock_guard lock(gate_->mutex);
    gate_->executor = nullptr;
  }
  std::vector<Timer> timers;
  std::deque<std::function<void()>> jobs;
  std::unordered_map<uint64_t, std::shared_ptr<TaskCell>> tasks;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    timers.swap(timers_);
    jobs.swap(jobs_);
    tasks.swap(tasks_);
  }
  cv_.notify_all();
  workers_.join();
  // Dropped here, outside the lock: a stream's destructor may wake or send.
  for (auto& [id, cell] : tasks) {
    std::lock_guard lock(cell->mutex);
    cell->state = TaskCell::State::Done;
    cell->step = nullptr;
  }
}

Executor* Executor::current() { return current_executor; }

bool Executor::on_worker() const { return worker_of == this; }

size_t Executor::task_count() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void Executor::spawn_job(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void Executor::at(Instant when, std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    timers_.push_back(Timer{when, timer_seq_++, std::move(job)});
    std::push_heap(timers_.begin(), timers_.end(), Later{});
  }
  // Every worker re-reads the earliest deadline.
  cv_.notify_all();
}

void Executor::run_worker() {
  worker_of = this;
  // Work made by a task (timers, futures) lands on this executor.
  Enter enter(*this);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    const Instant now = Clock::now();
    if (!timers_.empty() && timers_.front().when <= now) {
      std::pop_heap(timers_.begin(), timers_.end(), Later{});
      auto job = std::move(timers_.back().job);
      timers_.pop_back();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      continue;
    }
    if (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      continue;
    }
    if (timers_.empty()) {
      cv_.wait(lock);
    } else {
      const Instant next = timers_.front().when;  // a copy: the heap may change while we wait
      cv_.wait_until(lock, next);
    }
  }
}

uint64_t Executor::add_task(std::function<bool(const Waker&)> step) {
  auto cell = std::make_shared<TaskCell>();
  cell->step = std::move(step);
  cell->waker = waker_for(cell);
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return 0;
    cell->id = next_task_++;
    tasks_.emplace(cell->id, cell);
  }
  schedule(cell);
  return cell->id;
}

void Executor::cancel(uint64_t task) {
  std::shared_ptr<TaskCell> cell;
  {
    std::lock_guard lock(mutex_);
    auto it = tasks_.find(task);
    if (it == tasks_.end()) return;
    cell = std::move(it->second);
    tasks_.erase(it);
  }
  std::function<bool(const Waker&)> step;
  {
    std::lock_guard lock(cell->mutex);
    cell->state = TaskCell::State::Done;
    // A step being polled right now is kept alive by its poller and dropped
    // there; otherwise it goes here.
    step.swap(cell->step);
  }
}

Waker Executor::waker_for(const std::shared_ptr<TaskCell>& cell) {
  std::weak_ptr<TaskCell> weak = cell;
  std::weak_ptr<Gate> gate = gate_;
  return Waker([gate, weak] {
    auto g = gate.lock();
    if (!g) return;
    std::lock_guard lock(g->mutex);
    if (!g->executor) return;
    if (auto c = weak.lock()) g->executor->schedule(c);
  });
}

void Executor::schedule(const std::shared_ptr<TaskCell>& cell) {
  {
    std::lock_guard lock(cell->mutex);
    switch (cell->state) {
      case TaskCell::State::Idle: cell->state = TaskCell::State::Scheduled; break;
      case TaskCell::State::Running: cell->state = TaskCell::State::Notified; return;
      default: return;  // already scheduled, notified, or over
    }
  }
  spawn_job([this, cell] { poll_task(cell); });
}

void Executor::poll_task(const std::shared_ptr<TaskCell>& cell) {
  std::function<bool(const Waker&)> step;
  {
    std::lock_guard lock(cell->mutex);
    if (cell->state != TaskCell::State::Scheduled) return;
    cell->state = TaskCell::State::Running;
    step = cell->step;  // shares the stream; a cancel meanwhile drops only the cell's copy
  }
  const Waker waker = cell->waker;
  for (;;) {
    const bool over = step(waker);
    std::lock_guard lock(cell->mutex);
    if (cell->state == TaskCell::State::Done) break;
    if (over) {
      cell->state = TaskCell::State::Done;
      cell->step = nullptr;
      break;
    }
    if (cell->state == TaskCell::State::Notified) {
      cell->state = TaskCell::State::Running;
      continue;
    }
    cell->state = TaskCell::State::Idle;
    return;
  }
  std::lock_guard lock(mutex_);
  tasks_.erase(cell->id);
}

}  // namespace orvane::ui
