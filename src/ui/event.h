// What the widget tree receives and answers: the window's input events, the
// cursor, the status of each event, the redraw a widget asks for and the
// pointer feedback it wants.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "ui/geometry.h"
#include "ui/input.h"

namespace orvane::ui {

using WheelScrolledPixels = input::WheelScrolledPixels;
using WindowUnfocused = input::WindowUnfocused;

// What the tree receives: the input events of the window shell (taken as they
// are) and the redraw event (RedrawRequested) before each draw.
struct Event : input::Kind {
  using input::Kind::Kind;
  Event() = default;
  // Implicit on purpose. Compiled once (event.cpp): written inline, every
  // object including this header would instantiate the variant's copy and move.
  Event(const input::Kind& e);  // NOLINT
  Event(input::Kind&& e);       // NOLINT
};

// The left button's release, or the focus or grab loss that stands for it
// (the release will go elsewhere): what ends a drag.
inline bool ends_left_drag(const Event& e) {
  if (const auto* r = std::get_if<input::ButtonReleased>(&e)) return r->button.kind == input::Button::Kind::Left;
  return std::holds_alternative<WindowUnfocused>(e);
}

// A wheel movement, in lines or in pixels.
struct WheelDelta {
  float x = 0.0f;
  float y = 0.0f;
  bool in_pixels = false;
  // The movement in pixels, a line being `line` pixels.
  float y_pixels(float line) const { return in_pixels ? y : y * line; }
};
// The wheel movement of a wheel event (none for other events).
inline std::optional<WheelDelta> wheel_delta(const Event& e) {
  if (const auto* w = std::get_if<input::WheelScrolled>(&e)) return WheelDelta{w->x, w->y, false};
  if (const auto* w = std::get_if<WheelScrolledPixels>(&e)) return WheelDelta{w->x, w->y, true};
  return std::nullopt;
}

using Button = input::Button;
using ModifierSet = input::ModifierSet;
namespace mods = input::mods;

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// The time of the event the tree is handling on this thread: when the window
// system says it happened (a press carries it), else now. Double clicks are
// timed with it, so a press read late by a busy window thread still pairs
// with the one before it.
Instant event_time();

// Makes `event`'s own time the calling thread's event_time while it lives
// (the tree's update, around each event).
class EventTimeScope {
 public:
  explicit EventTimeScope(const Event& event);
  ~EventTimeScope();
  EventTimeScope(const EventTimeScope&) = delete;
  EventTimeScope& operator=(const EventTimeScope&) = delete;

 private:
  std::optional<Instant> previous_;
};

enum class Status : uint8_t { Ignored, Captured };

// Where the pointer is for a widget: at a point, unavailable (outside the
// window, or hidden from the widget), or over an overlay that covers the
// widget (known, but not the widget's to act on).
class Cursor {
 public:
  enum class Kind : uint8_t { Available, Levitating, Unavailable };

  static Cursor available(Point p) { return Cursor(Kind::Available, p); }
  static Cursor levitating(Point p) { return Cursor(Kind::Levitating, p); }
  static Cursor unavailable() { return Cursor(Kind::Unavailable, {}); }

  Kind kind() const { return kind_; }
  // The point, for a cursor a widget may act on.
  std::optional<Point> position() const {
    if (kind_ == Kind::Available) return point_;
    return std::nullopt;
  }
  std::optional<Point> position_over(const Rectangle& bounds) const {
    if (kind_ == Kind::Available && bounds.contains(point_)) return point_;
    return std::nullopt;
  }
  std::optional<Point> position_in(const Rectangle& bounds) const {
    if (auto p = position_over(bounds)) return Point{p->x - bounds.x, p->y - bounds.y};
    return std::nullopt;
  }
  bool is_over(const Rectangle& bounds) const { return position_over(bounds).has_value(); }
  // The point whatever the kind (absent when unavailable): what an overlay
  // uses to know whether the pointer is over it.
  std::optional<Point> raw_position() const {
    if (kind_ == Kind::Unavailable) return std::nullopt;
    return point_;
  }
  Cursor levitated() const { return kind_ == Kind::Available ? levitating(point_) : *this; }
  Cursor translated(Vector v) const { return Cursor(kind_, point_ + v); }
  bool operator==(const Cursor&) const = default;

 private:
  Cursor(Kind k, Point p) : kind_(k), point_(p) {}
  Kind kind_;
  Point point_;
};

// When the tree wants to be drawn again.
struct RedrawRequest {
  enum class Kind : uint8_t { Wait, At, NextFrame };
  Kind kind = Kind::Wait;
  // With At, the instant; with NextFrame, an instant asked for beside the
  // next frame (a tooltip's deadline with a hover look), the zero Instant
  // for none.
  Instant at{};

  static RedrawRequest wait() { return {}; }
  static RedrawRequest next_frame() { return {Kind::NextFrame, {}}; }
  static RedrawRequest at_instant(Instant t) { return {Kind::At, t}; }
  bool operator==(const RedrawRequest&) const = default;
  // The instant this request asks for, if any.
  std::optional<Instant> deadline() const {
    if (kind == Kind::At || (kind == Kind::NextFrame && at != Instant{})) return at;
    return std::nullopt;
  }
  // The earlier of two requests: the next frame before any instant, an
  // instant before waiting. A deadline is never lost to the next frame: a
  // frame drawn now does not show what is due later.
  RedrawRequest earliest(const RedrawRequest& o) const {
    if (kind == Kind::NextFrame || o.kind == Kind::NextFrame) {
      RedrawRequest r = next_frame();
      const std::optional<Instant> a = deadline(), b = o.deadline();
      if (a || b) r.at = a && b ? std::min(*a, *b) : a ? *a : *b;
      return r;
    }
    if (kind == Kind::At && o.kind == Kind::At) return at_instant(std::min(at, o.at));
    return kind == Kind::At ? *this : o;
  }
};

// The pointer feedback a widget asks for, in the order of the window's cursor
// table (0 is no preference).
enum class MouseInteraction : uint8_t {
  None,
  Hidden,
  Idle,
  ContextMenu,
  Help,
  Pointer,
  Progress,
  Wait,
  Cell,
  Crosshair,
  Text,
  Alias,
  Copy,
  Move,
  NoDrop,
  NotAllowed,
  Grab,
  Grabbing,
  ResizingHorizontally,
  ResizingVertically,
  ResizingDiagonallyUp,
  ResizingDiagonallyDown,
  ResizingColumn,
  ResizingRow,
  AllScroll,
  ZoomIn,
  ZoomOut,
};
inline constexpr int kMouseInteractionCount = 27;

}  // namespace orvane::ui
