// The slot through which an engine tells its open editor to redraw: the
// editor window's refresh flag (an atomic boolean the window swaps to false
// on every frame), installed by the main thread when the window opens and
// raised by the audio thread after it published something new.
//
// The audio thread never waits here: it only tries the slot's lock, and a
// busy lock (the main thread installing a new flag at that moment) leaves the
// raise to the next block. The flag a new window replaces is released on the
// installing thread, after the lock, never on the audio thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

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

  // Main thread: installs the given flag (null removes the installed one).
  void install(Flag flag) {
    {
      std::lock_guard guard(lock_);
      flag_.swap(flag);
    }
    // The previous flag is released here, outside the lock.
  }

  // Any thread, the audio thread included: raises the installed flag unless
  // the lock is busy. True when a flag was raised.
  bool raise() {
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock() || !flag_) return false;
    flag_->store(true, std::memory_order_release);
    return true;
  }

  // The installed flag (tests and editors).
  Flag installed() const {
    std::lock_guard guard(lock_);
    return flag_;
  }

 private:
  mutable std::mutex lock_;
  Flag flag_;
};

}  // namespace orvane
