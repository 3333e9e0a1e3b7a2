// The modeler editor's background work: every slow job (a service request, a
// download and load, the login, a picture file) runs as a job of the
// modeler's editor pool (job_pools.h), and answers through a one-shot reply,
// so no executor thread waits for it.
//
// One gate per editor window keeps at most kMaxRunning of its jobs running at
// once; the rest wait in the order they came. Closing the gate (the window
// goes) drops the jobs still waiting that may be dropped, and raises the
// cancel flag of those running that may be abandoned (searches, pictures,
// filter loads): their requests end at once and their answers go nowhere.
// Jobs that must finish (a download, the login) run on, and land their
// outcome in the modeler's shared state; they enter the instance's job list,
// so that destroying the instance stops them and waits for them. Every job
// has a stop function: the library's deinit raises every job's flag, lets
// each run to its end and joins the pool's threads.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "common/net/https_get.h"
#include "plugins/modeler/instance_jobs.h"
#include "ui/channel.h"
#include "ui/task.h"

namespace orvane::modeler::gui {

class WorkerGate : public std::enable_shared_from_this<WorkerGate> {
 public:
  static constexpr size_t kMaxRunning = 6;

  // How a job is treated when the window goes.
  enum class OnClose : uint8_t { Abandon, RunOn };

  // `instance`: the job list that RunOn jobs enter (none in tests of the
  // gate alone).
  static std::shared_ptr<WorkerGate> make(std::shared_ptr<InstanceJobs> instance = nullptr) {
    return std::shared_ptr<WorkerGate>(new WorkerGate(std::move(instance)));
  }

  // Queues `run`, which is called on a pool thread with the job's
  // cancel flag bound to that thread. `refuse` is called instead (on the
  // caller's or a finishing job's thread) when no thread can be started.
  // `group` (0: none) names jobs that a later `cancel_group` may drop.
  void submit(std::function<void()> run, std::function<void()> refuse, OnClose on_close, uint64_t group = 0);

  // The group's jobs are no longer wanted (a new search replaces the page
  // they fetch for): those waiting are dropped and those running are
  // cancelled, so that they hold no place that new work waits for.
  void cancel_group(uint64_t group);

  // The window goes: see the header comment. Returns at once.
  void close();

  // Jobs running and waiting now.
  size_t running() const;
  size_t waiting() const;

 private:
  explicit WorkerGate(std::shared_ptr<InstanceJobs> instance) : instance_(std::move(instance)) {}
  struct Job {
    std::function<void()> run;
    std::function<void()> refuse;
    OnClose on_close = OnClose::Abandon;
    std::shared_ptr<net::CancelFlag> cancel = std::make_shared<net::CancelFlag>();
    uint64_t group = 0;
  };
  struct Running {
    std::shared_ptr<net::CancelFlag> cancel;
    OnClose on_close;
    uint64_t group;
  };
  // Starts waiting jobs while there is room; called without the lock.
  void pump();
  void finished(const std::shared_ptr<net::CancelFlag>& flag);

  mutable std::mutex lock_;
  std::deque<Job> waiting_;
  std::vector<Running> running_;
  bool closed_ = false;
  std::shared_ptr<InstanceJobs> instance_;
};

// A stream of one message: at its first poll the job goes to the gate; the
// stream then waits on the job's one-shot reply (pending, holding no thread)
// and yields the message. A job that cannot start yields `on_refused`. The
// stream holds its message erased, so it is compiled once (worker_gate.cpp)
// whatever the editor's message type.
ui::BoxStream<ui::AnyMessage> gate_stream(std::shared_ptr<WorkerGate> gate, std::function<ui::AnyMessage()> job,
                                          ui::AnyMessage on_refused, WorkerGate::OnClose on_close, uint64_t group);

// The gate's stream as a task of messages M, for a job that answers with an
// erased message M (ui::AnyMessage::of<M>): only the unwrapping is of M's
// type.
template <typename M>
ui::Task<M> gate_task(const std::shared_ptr<WorkerGate>& gate, std::function<ui::AnyMessage()> job,
                      ui::AnyMessage on_refused, WorkerGate::OnClose on_close = WorkerGate::OnClose::Abandon,
                      uint64_t group = 0) {
  ui::BoxStream<ui::AnyMessage> stream = gate_stream(gate, std::move(job), std::move(on_refused), on_close, group);
  if constexpr (std::is_same_v<M, ui::AnyMessage>) {
    return ui::Task<M>::run(std::move(stream));
  } else {
    return ui::Task<M>::run(std::make_unique<ui::streams::Map<ui::AnyMessage, M>>(
        std::move(stream), [](ui::AnyMessage m) { return std::move(m).template take<M>(); }));
  }
}

// The same for a job that answers with an M.
template <typename M>
requires(!std::is_same_v<M, ui::AnyMessage>) ui::Task<M> gate_task(
    const std::shared_ptr<WorkerGate>& gate, std::function<M()> job, M on_refused,
    WorkerGate::OnClose on_close = WorkerGate::OnClose::Abandon, uint64_t group = 0) {
  return gate_task<M>(gate, ui::erase_message(std::move(job)), ui::AnyMessage::of<M>(std::move(on_refused)), on_close,
                      group);
}

}  // namespace orvane::modeler::gui
