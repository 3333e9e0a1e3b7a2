#include "plugins/modeler/instance_jobs.h"

#include <vector>

namespace orvane::modeler {

std::optional<InstanceJobs::Ticket> InstanceJobs::enter(std::function<void()> stop) {
  std::lock_guard guard(lock_);
  if (stopping_) return std::nullopt;
  const Ticket t = next_++;
  jobs_.emplace(t, std::move(stop));
  return t;
}

void InstanceJobs::leave(Ticket ticket) {
  {
    std::lock_guard guard(lock_);
    jobs_.erase(ticket);
  }
  left_.notify_all();
}

bool InstanceJobs::stop_and_wait(std::chrono::milliseconds limit) {
  std::vector<std::function<void()>> stops;
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    for (auto& [ticket, stop] : jobs_)
      if (stop) stops.push_back(stop);
  }
  // Outside the lock: a stop may take locks of its own.
  for (auto& stop : stops) stop();
  std::unique_lock guard(lock_);
  return left_.wait_for(guard, limit, [&] { return jobs_.empty(); });
}

size_t InstanceJobs::count() const {
  std::lock_guard guard(lock_);
  return jobs_.size();
}

}  // namespace orvane::modeler
