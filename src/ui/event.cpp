#include "ui/event.h"

#include <utility>

namespace orvane::ui {
namespace {
thread_local std::optional<Instant> tl_event_time;
}

Event::Event(const input::Kind& e) : input::Kind(e) {}
Event::Event(input::Kind&& e) : input::Kind(std::move(e)) {}

Instant event_time() { return tl_event_time ? *tl_event_time : Clock::now(); }

EventTimeScope::EventTimeScope(const Event& event) : previous_(tl_event_time) {
  const auto* p = std::get_if<input::ButtonPressed>(&event);
  tl_event_time = p != nullptr ? p->at : std::nullopt;
}

EventTimeScope::~EventTimeScope() { tl_event_time = previous_; }

}  // namespace orvane::ui
