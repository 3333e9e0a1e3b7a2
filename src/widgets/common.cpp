#include "widgets/common.h"

#include <utility>

namespace orvane::widgets {
namespace {
thread_local std::function<Instant()> tl_clock;
}

Instant now() { return tl_clock ? tl_clock() : ui::event_time(); }

ScopedClock::ScopedClock(std::function<Instant()> clock) : previous_(std::exchange(tl_clock, std::move(clock))) {}
ScopedClock::~ScopedClock() { tl_clock = std::move(previous_); }

}  // namespace orvane::widgets
