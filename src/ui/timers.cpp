// The timer stream and the timer recipe, compiled once here rather than in
// every object that includes the task and subscription headers.
#include <typeinfo>

#include "ui/subscription.h"
#include "ui/task.h"

namespace orvane::ui {

namespace streams {

TimerBase::TimerBase() : executor_(Executor::current()) {}

void TimerBase::arm(Instant deadline, const Waker& waker) {
  if (!executor_) executor_ = Executor::current();
  if (!executor_ || waker == Waker::noop() || (armed_ == deadline && armed_waker_ == waker)) return;
  armed_ = deadline;
  armed_waker_ = waker;
  executor_->at(deadline, [waker] { waker.wake(); });
}

Every::Every(Clock::duration interval) : interval_(interval), next_(Clock::now() + interval) {}

Poll<Instant> Every::poll(const Waker& waker) {
  const Instant now = Clock::now();
  if (now < next_) {
    arm(next_, waker);
    return Poll<Instant>::pending();
  }
  const Instant tick = next_;
  while (next_ <= now) next_ += interval_;
  return Poll<Instant>::ready(tick);
}

}  // namespace streams

namespace recipes {

void Every::identity(Hasher& h) const {
  h.type(typeid(Every));
  h.value(interval_.count());
}

BoxStream<Instant> Every::stream(BoxStream<RuntimeEvent>) { return std::make_unique<streams::Every>(interval_); }

}  // namespace recipes

Subscription<Instant> every(Clock::duration interval) {
  return Subscription<Instant>(std::make_unique<recipes::Every>(interval));
}

}  // namespace orvane::ui
