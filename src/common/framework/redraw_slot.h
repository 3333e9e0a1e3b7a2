// The slot through which an engine asks its open editor to redraw: the newest
// editor window's refresh flag (an atomic boolean the window swaps to false on
// every frame), installed by the main thread when a window opens and raised
// by the audio thread after it published something new.
//
// Raising is one atomic load and one store: no lock, no wait. A flag that a
// newer window replaces stays alive with the slot, because the audio thread
// may still hold its address; an instance opens few windows, so they are
// never many.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane {

class RedrawSlot {
 public:
  using Flag = std::shared_ptr<std::atomic<bool>>;

  // Main thread: installs a fresh flag, already raised so that a new window
  // draws at once, in place of the previous one; returns it.
  Flag install_fresh() {
    Flag flag = std::make_shared<std::atomic<bool>>(true);
    install(flag);
    return flag;
  }

  // Main thread: the given flag (null: none) takes the slot.
  void install(Flag flag) {
    std::lock_guard guard(lock_);
    target_.store(flag.get(), std::memory_order_release);
    if (flag) kept_.push_back(flag);
    installed_ = std::move(flag);
  }

  // Any thread, the audio thread included: raises the installed flag. True
  // when a flag was raised.
  bool raise() const {
    std::atomic<bool>* f = target_.load(std::memory_order_acquire);
    if (f == nullptr) return false;
    f->store(true, std::memory_order_release);
    return true;
  }

  // The installed flag (tests and editors).
  Flag installed() const {
    std::lock_guard guard(lock_);
    return installed_;
  }

 private:
  mutable std::mutex lock_;
  std::atomic<std::atomic<bool>*> target_{nullptr};
  Flag installed_;
  std::vector<Flag> kept_;
};

}  // namespace orvane
