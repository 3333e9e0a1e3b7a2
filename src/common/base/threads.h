// The start of every background thread of the library: a 2 MiB stack, the body
// run once, and any exception escaping the body ending that thread only. A
// refused start is an error for the caller, never the end of the host.
#pragma once

#include <functional>
#include <memory>

#include "common/base/result.h"

namespace orvane {

class JoinableThread {
 public:
  JoinableThread() = default;
  JoinableThread(JoinableThread&& other) noexcept;
  JoinableThread& operator=(JoinableThread&& other) noexcept;
  JoinableThread(const JoinableThread&) = delete;
  JoinableThread& operator=(const JoinableThread&) = delete;
  ~JoinableThread();  // joins a thread not yet joined

  bool joinable() const { return started_; }
  // Waits until the thread has ended. Never call it from the thread itself.
  void join();
  // Whether the body has returned (the thread may still be ending).
  bool finished() const;

 private:
  friend Result<JoinableThread> start_thread(std::function<void()> body);

 public:
  struct Done;  // the thread's end, seen by finished()

 private:
  unsigned long handle_ = 0;
  bool started_ = false;
  std::shared_ptr<Done> done_;
};

inline constexpr size_t kThreadStackBytes = 2 * 1024 * 1024;

Result<JoinableThread> start_thread(std::function<void()> body);

}  // namespace orvane
