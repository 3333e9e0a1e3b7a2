// An unbounded multi-producer, single-consumer channel. Senders may be copied
// and used from any thread; the channel ends for the receiver when the last
// sender is gone, and for senders when the receiver is gone.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvane::window {

template <typename T>
class Sender;
template <typename T>
class Receiver;

namespace channel_detail {
template <typename T>
struct State {
  std::mutex lock;
  std::deque<T> items;
  int senders = 0;
  bool receiver_alive = true;
};
}  // namespace channel_detail

enum class SendError { ReceiverGone };

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) { attach(); }
  Sender(const Sender& o) : state_(o.state_) { attach(); }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() {
    if (!state_) return;
    std::lock_guard g(state_->lock);
    --state_->senders;
  }

  // False when the receiver is gone; the value is dropped then.
  bool send(T value) const {
    if (!state_) return false;
    std::lock_guard g(state_->lock);
    if (!state_->receiver_alive) return false;
    state_->items.push_back(std::move(value));
    return true;
  }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard g(state_->lock);
    ++state_->senders;
  }
  std::shared_ptr<channel_detail::State<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    state_ = std::move(o.state_);
    return *this;
  }
  ~Receiver() { close(); }

  // The next value, or none when the channel is empty (or ended).
  std::optional<T> try_recv() {
    if (!state_) return std::nullopt;
    std::lock_guard g(state_->lock);
    if (state_->items.empty()) return std::nullopt;
    T v = std::move(state_->items.front());
    state_->items.pop_front();
    return v;
  }
  // No value is waiting and no sender is left.
  bool ended() const {
    if (!state_) return true;
    std::lock_guard g(state_->lock);
    return state_->items.empty() && state_->senders == 0;
  }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  void close() {
    if (!state_) return;
    std::lock_guard g(state_->lock);
    state_->receiver_alive = false;
    state_->items.clear();
  }
  std::shared_ptr<channel_detail::State<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace orvane::window
