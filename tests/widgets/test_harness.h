// Replays gestures on one widget headless: the widget in a user interface of
// its own size, events with the cursor where they happen, a clock that the
// test moves, and the messages the widget published.
#pragma once

#include <chrono>
#include <vector>

#include "ui/canvas.h"
#include "ui/user_interface.h"
#include "widgets/common.h"

namespace orvane::widgets::test {

namespace in = ui::input;
using namespace std::chrono_literals;

inline ui::Event press(ui::Button::Kind k = ui::Button::Kind::Left) { return in::ButtonPressed{{k, 0}, {}}; }
inline ui::Event release(ui::Button::Kind k = ui::Button::Kind::Left) { return in::ButtonReleased{{k, 0}}; }
inline ui::Event moved(float x, float y) { return in::CursorMoved{x, y}; }
inline ui::Event modifiers(ui::ModifierSet m) { return in::ModifiersChanged{m}; }

// A test clock: starts at an arbitrary instant and moves when told.
struct TestClock {
  ui::Instant t = ui::Instant{} + std::chrono::hours(1);
  ScopedClock scope{[this] { return t; }};
  void advance(std::chrono::nanoseconds d) { t += d; }
};

template <typename Message>
struct Harness {
  ui::Renderer renderer;
  ui::Clipboard clipboard;
  std::vector<Message> messages;
  std::vector<ui::Status> statuses;
  ui::UiCache cache;
  std::optional<ui::UiTree<Message>> ui;
  ui::Size size;

  explicit Harness(ui::Size s) : size(s) {}

  // Builds the view (as an editor does after every update), keeping the
  // widgets' state.
  void build(ui::Element<Message> root) {
    if (ui) cache = std::move(*ui).into_cache();
    ui.emplace(ui::UiTree<Message>::build(std::move(root), size, std::move(cache), renderer));
  }
  // One event with the cursor at (x, y); returns whether it was captured.
  bool send(ui::Event e, float x, float y) {
    ui->update(std::span<const ui::Event>(&e, 1), ui::Cursor::available({x, y}), renderer, clipboard, messages,
               statuses);
    return statuses[0] == ui::Status::Captured;
  }
  bool move(float x, float y) { return send(moved(x, y), x, y); }
  void resize(ui::Size s) {
    size = s;
    ui.emplace(std::move(*ui).relayout(s, renderer));
  }
  std::vector<Message> take() { return std::exchange(messages, {}); }
  const ui::RecordedFrame& draw() {
    ui->draw(renderer, ui::Theme{}, ui::Style{}, ui::Cursor::unavailable());
    return renderer.frame();
  }
};

// The recorded geometries of a frame, in order.
inline std::vector<ui::Geometry> geometries(const ui::RecordedFrame& f) {
  std::vector<ui::Geometry> out;
  for (const auto& p : f.primitives)
    if (const auto* g = std::get_if<ui::GeometryPrimitive>(&p)) out.push_back(g->geometry);
  return out;
}
inline std::vector<ui::Quad> quads(const ui::RecordedFrame& f) {
  std::vector<ui::Quad> out;
  for (const auto& p : f.primitives)
    if (const auto* q = std::get_if<ui::Quad>(&p)) out.push_back(*q);
  return out;
}
// Whether every path coordinate of a geometry is a finite number.
inline bool all_finite(const ui::GeometryData& g) {
  for (const auto& c : g.commands)
    for (float v : c.v)
      if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace orvane::widgets::test
