// Channels between threads: an unbounded channel with any number of senders
// (its receiver is a stream that ends when the last sender is gone; senders
// fail once the receiver is gone), and a one-shot reply whose receiver reads
// "cancelled" when the sender is dropped without answering. The window shell
// and the editor runtime use the same channel without an executor: they read
// it with try_recv and ask ended().
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "ui/executor.h"

namespace orvane::ui {

namespace detail {
template <typename T>
struct ChannelCore {
  std::mutex mutex;
  std::deque<T> items;
  size_t senders = 0;
  bool receiver_alive = true;
  Waker waker;
};
}  // namespace detail

template <typename T>
class Sender {
 public:
  // A sender of no channel: every send fails.
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { add(); }
  Sender(const Sender& o) : core_(o.core_) { add(); }
  Sender(Sender&& o) noexcept : core_(std::move(o.core_)) {}
  Sender& operator=(Sender o) {
    std::swap(core_, o.core_);
    return *this;
  }
  ~Sender() { release(); }

  // False when the receiver is gone (the item is dropped).
  bool send(T item) const {
    if (!core_) return false;
    Waker w;
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->receiver_alive) return false;
      core_->items.push_back(std::move(item));
      w = core_->waker;
    }
    w.wake();
    return true;
  }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  void add() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  void release() {
    if (!core_) return;
    Waker w;
    {
      std::lock_guard lock(core_->mutex);
      if (--core_->senders == 0) w = core_->waker;
    }
    w.wake();
    core_.reset();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
class Receiver : public Stream<T> {
 public:
  // A receiver of no channel: empty and ended.
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    core_ = std::move(o.core_);
    return *this;
  }
  ~Receiver() override { close(); }

  Poll<T> poll(const Waker& waker) override {
    if (!core_) return Poll<T>::end();
    std::lock_guard lock(core_->mutex);
    if (!core_->items.empty()) {
      T v = std::move(core_->items.front());
      core_->items.pop_front();
      return Poll<T>::ready(std::move(v));
    }
    if (core_->senders == 0) return Poll<T>::end();
    core_->waker = waker;
    return Poll<T>::pending();
  }
  // A waker called at every send from now on, for a receiver read with
  // try_recv (a poll replaces it with the poll's own). Called at once when
  // items are waiting already.
  void set_waker(Waker waker) {
    if (!core_) return;
    bool waiting = false;
    {
      std::lock_guard lock(core_->mutex);
      core_->waker = waker;
      waiting = !core_->items.empty();
    }
    if (waiting) waker.wake();
  }
  // An item if one is waiting, without registering for a wake.
  std::optional<T> try_recv() {
    if (!core_) return std::nullopt;
    std::lock_guard lock(core_->mutex);
    if (core_->items.empty()) return std::nullopt;
    T v = std::move(core_->items.front());
    core_->items.pop_front();
    return v;
  }
  // No item is waiting and no sender is left.
  bool ended() const {
    if (!core_) return true;
    std::lock_guard lock(core_->mutex);
    return core_->items.empty() && core_->senders == 0;
  }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  // Senders fail from now on; the items still waiting are dropped outside
  // the lock (an item's destructor may send on another channel).
  void close() {
    if (!core_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      dropped.swap(core_->items);
      core_->waker = Waker();
    }
    core_.reset();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

// What a one-shot receiver reads: the value, or cancelled (the sender went
// without sending).
template <typename T>
struct Reply {
  std::optional<T> value;
  bool cancelled() const { return !value.has_value(); }
};

namespace detail {
template <typename T>
struct OneShotCore {
  std::mutex mutex;
  std::optional<T> value;
  bool closed = false;  // sent, or the sender is gone
  bool receiver_alive = true;
  Waker waker;
};
}  // namespace detail

template <typename T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotCore<T>> core) : core_(std::move(core)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& o) noexcept {
    close();
    core_ = std::move(o.core_);
    return *this;
  }
  ~OneShotSender() { close(); }

  // False when the receiver is gone; the value is then dropped.
  bool send(T value) && {
    auto core = std::move(core_);
    Waker w;
    {
      std::lock_guard lock(core->mutex);
      core->closed = true;
      if (!core->receiver_alive) return false;
      core->value = std::move(value);
      w = core->waker;
    }
    w.wake();
    return true;
  }

 private:
  void close() {
    if (!core_) return;
    Waker w;
    {
      std::lock_guard lock(core_->mutex);
      core_->closed = true;
      w = core_->waker;
    }
    w.wake();
    core_.reset();
  }
  std::shared_ptr<detail::OneShotCore<T>> core_;
};

// A stream of exactly one item, the reply, then the end.
template <typename T>
class OneShotReceiver : public Stream<Reply<T>> {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotCore<T>> core) : core_(std::move(core)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  ~OneShotReceiver() override {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->receiver_alive = false;
    core_->waker = Waker();
  }

  Poll<Reply<T>> poll(const Waker& waker) override {
    std::lock_guard lock(core_->mutex);
    if (delivered_) return Poll<Reply<T>>::end();
    if (!core_->closed) {
      core_->waker = waker;
      return Poll<Reply<T>>::pending();
    }
    delivered_ = true;
    return Poll<Reply<T>>::ready(Reply<T>{std::move(core_->value)});
  }

 private:
  std::shared_ptr<detail::OneShotCore<T>> core_;
  bool delivered_ = false;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
  auto core = std::make_shared<detail::OneShotCore<T>>();
  return {OneShotSender<T>(core), OneShotReceiver<T>(core)};
}

}  // namespace orvane::ui
