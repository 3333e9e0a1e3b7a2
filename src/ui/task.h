// Tasks: what an editor's update asks to be done after it, as a stream of
// actions (a message for the next update, a widget operation such as moving
// the focus, closing the window). Tasks are built from a few kinds: none, a
// ready message, a future computed on a worker, a stream, a timer, and their
// map and batch.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "ui/channel.h"
#include "ui/executor.h"
#include "ui/widget.h"
#include "ui/runtime_request.h"

namespace orvane::ui {

// A message for the editor's next update.
template <typename M>
struct OutputAction {
  M message;
};
// A widget operation run over the current tree (focus, scrolling...).
struct OperationAction {
  std::unique_ptr<Operation> operation;
};
struct CloseWindowAction {};
// A request to the runtime (window, clipboard, system). It is held behind a
// pointer whose deleter is compiled once (task.cpp): moving an action of any
// editor's message type then never instantiates the request's nested variants.
struct RequestAction {
  struct Delete {
    void operator()(RuntimeRequest* request) const noexcept;
  };
  std::unique_ptr<RuntimeRequest, Delete> request;
};
// Takes the request by reference, so that building a task of any message type
// never instantiates the request's move.
RequestAction make_request_action(RuntimeRequest&& request);

template <typename M>
using Action = std::variant<OutputAction<M>, OperationAction, CloseWindowAction, RequestAction>;

// The operation that gives the keyboard to the focusable widget with `id`
// (interaction.h, where the focus lives).
std::unique_ptr<Operation> focus(Id id);

namespace streams {

// Yields the given items, then ends.
template <typename T>
class Items : public Stream<T> {
 public:
  explicit Items(std::vector<T> items) : items_(std::move(items)) {}
  Poll<T> poll(const Waker&) override {
    if (next_ >= items_.size()) return Poll<T>::end();
    return Poll<T>::ready(std::move(items_[next_++]));
  }

 private:
  std::vector<T> items_;
  size_t next_ = 0;
};

// The executor this stream's timers go on: the one entered on the thread
// that built it, else the one entered where it is first polled (a worker).
class TimerBase {
 protected:
  TimerBase();
  // Arms a wake at `deadline`, once per deadline and waker.
  void arm(Instant deadline, const Waker& waker);
  Executor* executor_;
  Instant armed_{};
  Waker armed_waker_;
};

// One item after `delay`: the task is parked on the timer queue meanwhile,
// holding no thread.
template <typename T>
class After : public Stream<T>, TimerBase {
 public:
  After(Clock::duration delay, T item) : deadline_(Clock::now() + delay), item_(std::move(item)) {}
  Poll<T> poll(const Waker& waker) override {
    if (!item_) return Poll<T>::end();
    if (Clock::now() < deadline_) {
      arm(deadline_, waker);
      return Poll<T>::pending();
    }
    T v = std::move(*item_);
    item_.reset();
    return Poll<T>::ready(std::move(v));
  }

 private:
  Instant deadline_;
  std::optional<T> item_;
};

// The instant of every tick, one per `interval`, the first one interval
// after the start. Ticks missed while nobody polled are skipped, not bunched.
class Every : public Stream<Instant>, TimerBase {
 public:
  explicit Every(Clock::duration interval);
  Poll<Instant> poll(const Waker& waker) override;

 private:
  Clock::duration interval_;
  Instant next_;
};

template <typename T, typename U>
class Map : public Stream<U> {
 public:
  Map(BoxStream<T> inner, std::function<U(T)> f) : inner_(std::move(inner)), f_(std::move(f)) {}
  Poll<U> poll(const Waker& waker) override {
    Poll<T> p = inner_->poll(waker);
    if (p.is_item()) return Poll<U>::ready(f_(std::move(*p.item)));
    return p.is_end() ? Poll<U>::end() : Poll<U>::pending();
  }

 private:
  BoxStream<T> inner_;
  std::function<U(T)> f_;
};

// Items of every inner stream as they come; ends when all have ended.
template <typename T>
class Batch : public Stream<T> {
 public:
  explicit Batch(std::vector<BoxStream<T>> inner) : inner_(std::move(inner)) {}
  Poll<T> poll(const Waker& waker) override {
    for (size_t n = 0; n < inner_.size(); ++n) {
      const size_t i = (start_ + n) % inner_.size();
      Poll<T> p = inner_[i]->poll(waker);
      if (p.is_item()) {
        start_ = (i + 1) % inner_.size();  // the next poll starts after it: no stream starves the others
        return p;
      }
      if (p.is_end()) {
        inner_.erase(inner_.begin() + static_cast<std::ptrdiff_t>(i));
        --n;
        if (inner_.empty()) break;
        start_ %= inner_.size();
      }
    }
    return inner_.empty() ? Poll<T>::end() : Poll<T>::pending();
  }

 private:
  std::vector<BoxStream<T>> inner_;
  size_t start_ = 0;
};

// The value of `job`, computed on a worker of the executor entered where the
// stream is first polled.
template <typename T>
class Future : public Stream<T> {
 public:
  explicit Future(std::function<T()> job) : job_(std::move(job)) {}
  Poll<T> poll(const Waker& waker) override {
    if (job_) {
      auto [tx, rx] = oneshot<T>();
      reply_.emplace(std::move(rx));
      Executor* e = Executor::current();
      auto job = std::move(job_);
      job_ = nullptr;
      if (e) {
        e->spawn_job([job = std::move(job), tx = std::make_shared<OneShotSender<T>>(std::move(tx))]() mutable {
          std::move(*tx).send(job());
        });
      }
      // Without an executor the sender is dropped here: the reply is cancelled.
    }
    if (!reply_) return Poll<T>::end();
    Poll<Reply<T>> p = reply_->poll(waker);
    if (p.is_pending()) return Poll<T>::pending();
    reply_.reset();
    if (p.is_item() && !p.item->cancelled()) return Poll<T>::ready(std::move(*p.item->value));
    return Poll<T>::end();
  }

 private:
  std::function<T()> job_;
  std::optional<OneShotReceiver<T>> reply_;
};

}  // namespace streams

template <typename T, typename S>
BoxStream<T> box(S stream) {
  return std::make_unique<S>(std::move(stream));
}

template <typename M>
class Task {
 public:
  Task() = default;
  explicit Task(BoxStream<Action<M>> stream) : stream_(std::move(stream)) {}

  static Task none() { return Task(); }
  static Task done(M message) {
    std::vector<Action<M>> items;
    items.push_back(OutputAction<M>{std::move(message)});
    return Task(std::make_unique<streams::Items<Action<M>>>(std::move(items)));
  }
  // Each item of `messages` as a message.
  static Task run(BoxStream<M> messages) { return Task(wrap(std::move(messages))); }
  // The value of `job`, computed on a worker, as a message.
  static Task perform(std::function<M()> job) { return run(std::make_unique<streams::Future<M>>(std::move(job))); }
  // `message` after `delay`, waited for on the executor's timer queue.
  static Task after(Clock::duration delay, M message) {
    return run(std::make_unique<streams::After<M>>(delay, std::move(message)));
  }
  static Task batch(std::vector<Task> tasks) {
    std::vector<BoxStream<Action<M>>> inner;
    for (auto& t : tasks)
      if (t.stream_) inner.push_back(std::move(t.stream_));
    if (inner.empty()) return none();
    return Task(std::make_unique<streams::Batch<Action<M>>>(std::move(inner)));
  }
  static Task operation(std::unique_ptr<Operation> op) {
    std::vector<Action<M>> items;
    items.push_back(OperationAction{std::move(op)});
    return Task(std::make_unique<streams::Items<Action<M>>>(std::move(items)));
  }
  // Gives the keyboard to the focusable widget with `id` (a text input).
  static Task focus(Id id) { return operation(ui::focus(std::move(id))); }
  static Task close_window() {
    std::vector<Action<M>> items;
    items.push_back(CloseWindowAction{});
    return Task(std::make_unique<streams::Items<Action<M>>>(std::move(items)));
  }
  static Task request(RuntimeRequest request) {
    std::vector<Action<M>> items;
    items.push_back(make_request_action(std::move(request)));
    return Task(std::make_unique<streams::Items<Action<M>>>(std::move(items)));
  }

  // The same task with its messages turned into another type's.
  template <typename N>
  Task<N> map(std::function<N(M)> f) && {
    if (!stream_) return Task<N>();
    return Task<N>(std::make_unique<streams::Map<Action<M>, Action<N>>>(
        std::move(stream_), [f = std::move(f)](Action<M> a) -> Action<N> {
          // Each alternative is built in place: the variant's converting
          // constructor would weigh every alternative for each of them.
          if (auto* o = std::get_if<0>(&a))
            return Action<N>(std::in_place_index<0>, OutputAction<N>{f(std::move(o->message))});
          if (auto* op = std::get_if<1>(&a)) return Action<N>(std::in_place_index<1>, std::move(*op));
          if (auto* r = std::get_if<3>(&a)) return Action<N>(std::in_place_index<3>, std::move(*r));
          return Action<N>(std::in_place_index<2>);
        }));
  }

  bool is_none() const { return !stream_; }
  BoxStream<Action<M>> into_stream() && { return std::move(stream_); }

 private:
  static BoxStream<Action<M>> wrap(BoxStream<M> messages) {
    return std::make_unique<streams::Map<M, Action<M>>>(std::move(messages),
                                                        [](M m) -> Action<M> { return OutputAction<M>{std::move(m)}; });
  }
  BoxStream<Action<M>> stream_;
};

// Polls `stream` on the calling thread (with a waker that does nothing) as
// long as it has items at once, appending them to `ready`. Gives back the
// rest of a stream that is not ready, or null when it ended: the caller hands
// the rest to the executor, whose workers poll it with a real waker.
template <typename T>
BoxStream<T> take_ready(BoxStream<T> stream, std::vector<T>& ready) {
  if (!stream) return nullptr;
  const Waker noop = Waker::noop();
  for (;;) {
    Poll<T> p = stream->poll(noop);
    if (p.is_item()) {
      ready.push_back(std::move(*p.item));
      continue;
    }
    if (p.is_end()) return nullptr;
    return stream;
  }
}

}  // namespace orvane::ui
