#include "plugins/modeler/editor/worker_gate.h"

#include <algorithm>
#include <optional>

#include "plugins/modeler/job_pools.h"
#include "plugins/modeler/tone3000/http.h"

namespace orvane::modeler::gui {

void WorkerGate::submit(std::function<void()> run, std::function<void()> refuse, OnClose on_close, uint64_t group) {
  {
    std::lock_guard guard(lock_);
    if (closed_ && on_close == OnClose::Abandon) return;  // nobody is left to read the answer
    Job job{std::move(run), std::move(refuse), on_close};
    job.group = group;
    waiting_.push_back(std::move(job));
  }
  pump();
}

void WorkerGate::cancel_group(uint64_t group) {
  if (group == 0) return;
  std::deque<Job> dropped;
  {
    std::lock_guard guard(lock_);
    std::deque<Job> kept;
    for (Job& j : waiting_) (j.group == group ? dropped : kept).push_back(std::move(j));
    waiting_ = std::move(kept);
    for (Running& r : running_)
      if (r.group == group) r.cancel->cancel();
  }
  // The dropped jobs' replies read "cancelled" once they go, outside the lock.
}

void WorkerGate::pump() {
  for (;;) {
    Job job;
    {
      std::lock_guard guard(lock_);
      if (waiting_.empty() || running_.size() >= kMaxRunning) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
      running_.push_back(Running{job.cancel, job.on_close, job.group});
    }
    std::shared_ptr<WorkerGate> self = shared_from_this();
    std::shared_ptr<net::CancelFlag> flag = job.cancel;
    auto run = std::make_shared<std::function<void()>>(std::move(job.run));
    // A job that runs on past the window holds the instance's state: it
    // enters the instance's list, which a going instance refuses.
    std::optional<InstanceJobs::Ticket> ticket;
    std::shared_ptr<InstanceJobs> instance = job.on_close == OnClose::RunOn ? instance_ : nullptr;
    if (instance) ticket = instance->enter([flag] { flag->cancel(); });
    // The pool names its thread after the job, so a job is not taken for the
    // window thread that often submits it.
    Result<JobHandle> started = (instance && !ticket)
                                    ? Result<JobHandle>(make_error("the instance is going"))
                                    : editor_work_pool().submit(
                                          "orvane-modeler",
                                          [self, flag, run, instance, ticket](const CancelToken&) {
                                            {
                                              tone3000::ThreadCancelScope scope(flag.get());
                                              (*run)();
                                              *run = nullptr;  // what the job holds (the modeler's state) goes with it
                                            }
                                            if (ticket) instance->leave(*ticket);
                                            self->finished(flag);
                                          },
                                          [flag] { flag->cancel(); });
    if (!started) {
      if (ticket) instance->leave(*ticket);
      {
        std::lock_guard guard(lock_);
        running_.erase(
            std::remove_if(running_.begin(), running_.end(), [&](const Running& r) { return r.cancel == flag; }),
            running_.end());
      }
      if (job.refuse) job.refuse();
    }
  }
}

void WorkerGate::finished(const std::shared_ptr<net::CancelFlag>& flag) {
  {
    std::lock_guard guard(lock_);
    running_.erase(std::remove_if(running_.begin(), running_.end(), [&](const Running& r) { return r.cancel == flag; }),
                   running_.end());
  }
  pump();
}

void WorkerGate::close() {
  std::deque<Job> dropped;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    std::deque<Job> kept;
    for (Job& j : waiting_) (j.on_close == OnClose::RunOn ? kept : dropped).push_back(std::move(j));
    waiting_ = std::move(kept);
    for (Running& r : running_)
      if (r.on_close == OnClose::Abandon) r.cancel->cancel();
  }
  // The dropped jobs' replies read "cancelled" once they go, outside the lock.
}

size_t WorkerGate::running() const {
  std::lock_guard guard(lock_);
  return running_.size();
}

size_t WorkerGate::waiting() const {
  std::lock_guard guard(lock_);
  return waiting_.size();
}

namespace {

class GateStream : public ui::Stream<ui::AnyMessage> {
 public:
  GateStream(std::shared_ptr<WorkerGate> gate, std::function<ui::AnyMessage()> job, ui::AnyMessage on_refused,
             WorkerGate::OnClose on_close, uint64_t group)
      : gate_(std::move(gate)),
        job_(std::move(job)),
        on_refused_(std::move(on_refused)),
        on_close_(on_close),
        group_(group) {}

  ui::Poll<ui::AnyMessage> poll(const ui::Waker& waker) override {
    using ui::AnyMessage;
    if (job_) {
      auto [tx, rx] = ui::oneshot<AnyMessage>();
      reply_.emplace(std::move(rx));
      // One answer at most: the job's or the refusal's, whichever comes first.
      auto sender = std::make_shared<std::optional<ui::OneShotSender<AnyMessage>>>(std::move(tx));
      auto guard = std::make_shared<std::mutex>();
      auto send = [sender, guard](AnyMessage m) {
        std::lock_guard lock(*guard);
        if (*sender) {
          std::move(**sender).send(std::move(m));
          sender->reset();
        }
      };
      gate_->submit([job = std::move(job_), send]() mutable { send(job()); },
                    [send, refused = on_refused_]() mutable { send(std::move(refused)); }, on_close_, group_);
      job_ = nullptr;
    }
    if (!reply_) return ui::Poll<AnyMessage>::end();
    ui::Poll<ui::Reply<AnyMessage>> p = reply_->poll(waker);
    if (p.is_pending()) return ui::Poll<AnyMessage>::pending();
    reply_.reset();
    if (p.is_item() && !p.item->cancelled()) return ui::Poll<AnyMessage>::ready(std::move(*p.item->value));
    return ui::Poll<AnyMessage>::end();
  }

 private:
  std::shared_ptr<WorkerGate> gate_;
  std::function<ui::AnyMessage()> job_;
  ui::AnyMessage on_refused_;
  WorkerGate::OnClose on_close_;
  uint64_t group_;
  std::optional<ui::OneShotReceiver<ui::AnyMessage>> reply_;
};

}  // namespace

ui::BoxStream<ui::AnyMessage> gate_stream(std::shared_ptr<WorkerGate> gate, std::function<ui::AnyMessage()> job,
                                          ui::AnyMessage on_refused, WorkerGate::OnClose on_close, uint64_t group) {
  return std::make_unique<GateStream>(std::move(gate), std::move(job), std::move(on_refused), on_close, group);
}

}  // namespace orvane::modeler::gui
