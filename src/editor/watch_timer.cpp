#include "editor/watch_timer.h"

#include "widgets/meters.h"

namespace orvane::editor {

WatchClock::WatchClock(std::function<uint64_t()> digest, std::optional<uint64_t> seen, WatchPace pace)
    : digest_(std::move(digest)), seen_(seen), pace_(pace) {}
WatchClock::WatchClock(WatchClock&&) noexcept = default;
WatchClock::~WatchClock() = default;

bool WatchClock::poll(const ui::Waker& waker) {
  if (!started_) {
    if (pace_.yield_first && !yielded_) {
      yielded_ = true;
      waker.wake();
      return false;
    }
    started_ = true;
    next_ = ui::Clock::now() + pace_.interval;
  }
  for (;;) {
    const ui::Instant now = ui::Clock::now();
    if (now < next_) {
      arm(next_, waker);
      return false;
    }
    if (!seen_ || digest_() != *seen_) return true;
    next_ = now + (++unchanged_ >= pace_.quiet_looks ? pace_.quiet_interval : pace_.interval);
  }
}

std::function<uint64_t()> digest_with_stall(std::function<uint64_t()> digest, std::function<uint64_t()> blocks,
                                            bool watch_stall) {
  if (!watch_stall) return digest;
  return [digest = std::move(digest), blocks = std::move(blocks), rest = widgets::ReadingsRest{}]() mutable {
    const uint64_t d = digest();
    return rest.observe(blocks(), widgets::ReadingsRest::Clock::now()) > 0.0 ? ~d : d;
  };
}

}  // namespace orvane::editor
