// A value read and written under its own reader-writer lock: many readers or
// one writer, copies in and out. For descriptive fields that several
// non-real-time threads share (paths, names, status texts); the audio thread
// must not use it.
#pragma once

#include <shared_mutex>
#include <utility>

namespace orvane {

template <typename T>
class LockedValue {
 public:
  T get() const {
    std::shared_lock lock(lock_);
    return value_;
  }
  void set(T v) {
    std::unique_lock lock(lock_);
    value_ = std::move(v);
  }

 private:
  mutable std::shared_mutex lock_;
  T value_{};
};

}  // namespace orvane
