#include "widgets/knob.h"

#include <atomic>

namespace orvane::widgets {

namespace {
std::atomic<uint64_t> g_knob_ids{1};
std::atomic<uint64_t> g_range_knob_ids{1};
thread_local std::optional<uint64_t> tl_active_knob;
thread_local std::optional<uint64_t> tl_active_range_knob;

// max and min in which a NaN operand yields the other one.
float max_of(float a, float b) { return std::fmax(a, b); }
float min_of(float a, float b) { return std::fmin(a, b); }
}  // namespace

uint64_t next_knob_id() { return g_knob_ids.fetch_add(1, std::memory_order_relaxed); }
uint64_t next_range_knob_id() { return g_range_knob_ids.fetch_add(1, std::memory_order_relaxed); }
std::optional<uint64_t>& active_knob() { return tl_active_knob; }
std::optional<uint64_t>& active_range_knob() { return tl_active_range_knob; }

std::pair<float, float> range_knob_values(bool drag_high, std::optional<float> step, float moved, float other,
                                          float min, float max) {
  auto q = [&](float x) { return snap_value(x, min, max, step); };
  if (drag_high) {
    const float high = q(max_of(moved, other));
    return {min_of(q(other), high), high};
  }
  const float low = q(min_of(moved, other));
  return {low, max_of(q(other), low)};
}

float dial_radius(ui::Size size, const KnobLook& look) {
  const float r = std::min(size.width / 2.0f, size.height / 2.0f) - look.handle_radius - 2.0f;
  return r >= 1.0f ? r : 1.0f;
}

void draw_dial_track(ui::Frame& frame, const KnobLook& look) {
  const ui::Point c = frame.center();
  const float r = dial_radius(frame.size(), look);
  const float end = kDialStart + kDialSweep;
  const ui::Path track = ui::Path::build([&](ui::PathBuilder& p) {
    p.move_to({c.x + r * std::cos(kDialStart), c.y + r * std::sin(kDialStart)});
    p.arc(c, r, kDialStart, end);
  });
  frame.stroke(track, {palette::surface_dark, look.line_width + 2.0f});
  frame.stroke(track, {palette::surface, look.line_width});
}

ui::Geometry dial_track(const KeyedGeometryCache& cache, ui::Size size, const KnobLook& look) {
  const uint64_t key = KeyHash().add(size.width).add(size.height).add(look.handle_radius).add(look.line_width).value();
  return cache.draw(key, size, [&](ui::Frame& f) { draw_dial_track(f, look); });
}

void draw_dial_arc(ui::Frame& frame, float r, float from, float to, const KnobLook& look) {
  const ui::Point c = frame.center();
  frame.stroke(ui::Path::build([&](ui::PathBuilder& p) {
                 p.move_to({c.x + r * std::cos(from), c.y + r * std::sin(from)});
                 p.arc(c, r, from, to);
               }),
               {look.arc_color, look.line_width});
}

void draw_dial_handle(ui::Frame& frame, float r, float angle, const KnobLook& look) {
  const ui::Point c = frame.center();
  frame.fill(ui::Path::circle({c.x + r * std::cos(angle), c.y + r * std::sin(angle)}, look.handle_radius),
             look.handle_color);
}

}  // namespace orvane::widgets

namespace orvane::widgets {

// The knobs' code is compiled here once: their tables and members are
// emitted where their destructors are.
KnobWidget::~KnobWidget() = default;
RangeKnobWidget::~RangeKnobWidget() = default;

}  // namespace orvane::widgets
