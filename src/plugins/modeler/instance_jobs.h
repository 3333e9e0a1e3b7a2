// The background jobs of one modeler instance that hold its shared state and
// outlive the call which started them: downloads and loads, the browser
// login, the settings page, file and preset loads of its editor, restores'
// re-downloads and model builds. Each job enters with a way to ask it to stop
// and leaves once it has let go of the instance's state.
//
// When the host destroys the instance, `stop_and_wait` refuses new jobs,
// asks every job to stop (a transfer ends at once, the login's wait for its
// browser ends at its next look at the flag) and waits until all have left,
// so nothing of the instance is still at work once destroy returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace orvane::modeler {

class InstanceJobs {
 public:
  using Ticket = uint64_t;

  // Any thread. None once the instance is going: the job must not start.
  std::optional<Ticket> enter(std::function<void()> stop);
  // The job's thread, after it let go of the instance's state.
  void leave(Ticket ticket);

  // The instance's destroy (main thread): refuses new jobs, calls every
  // entered job's stop once and waits until all have left or `limit` has
  // passed. True when all left.
  bool stop_and_wait(std::chrono::milliseconds limit);

  size_t count() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable left_;
  std::map<Ticket, std::function<void()>> jobs_;
  Ticket next_ = 1;
  bool stopping_ = false;
};

}  // namespace orvane::modeler
