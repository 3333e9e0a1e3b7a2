// The rotary knob and the two-ended range knob of the editors: a 270-degree
// dial with a value arc and round handles, vertical drags (200 pixels cover
// the whole range), a double click that restores the default (or, on a range
// knob, the whole range), and the editor's messages for every change.
//
// A knob never captures events. One knob drag at a time per window thread:
// a press on another knob ends the drag of the first without a message.
#pragma once

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <utility>

#include "ui/canvas.h"
#include "widgets/common.h"
#include "widgets/leaf.h"
#include "widgets/palette.h"

namespace orvane::widgets {

inline constexpr float kDialStart = 3.0f * std::numbers::pi_v<float> / 4.0f;  // lower left
inline constexpr float kDialSweep = 3.0f * std::numbers::pi_v<float> / 2.0f;
inline constexpr float kDialTop = 3.0f * std::numbers::pi_v<float> / 2.0f;
// Cursor travel that covers a knob's whole range.
inline constexpr float kKnobDragPixels = 200.0f;

// The angle swept from the start of the dial to `v` (0 for an empty range or
// a value that is not a number).
inline float knob_sweep(float v, float min, float max) { return kDialSweep * unit_position(v, min, max); }

// The new (low, high) of a range knob while one end is dragged: the dragged
// end stops at the other one.
std::pair<float, float> range_knob_values(bool drag_high, std::optional<float> step, float moved, float other,
                                          float min, float max);

// Unique ids of the knob states, and the drag owner of this thread.
uint64_t next_knob_id();
uint64_t next_range_knob_id();
std::optional<uint64_t>& active_knob();
std::optional<uint64_t>& active_range_knob();

struct KnobLook {
  ui::Color arc_color = palette::accent;
  ui::Color handle_color = palette::highlight;
  float handle_radius = 4.0f;
  float line_width = 6.0f;
};

// The radius of a dial's track in a frame of `size`.
float dial_radius(ui::Size size, const KnobLook& look);
// Draws the border ring and the track of a dial in a frame.
void draw_dial_track(ui::Frame& frame, const KnobLook& look);
// The border ring and track, kept in a knob's state: they change only with
// the size and the look, so their pixels are kept between frames too.
ui::Geometry dial_track(const KeyedGeometryCache& cache, ui::Size size, const KnobLook& look);
void draw_dial_arc(ui::Frame& frame, float radius, float from, float to, const KnobLook& look);
void draw_dial_handle(ui::Frame& frame, float radius, float angle, const KnobLook& look);

struct KnobState {
  KeyedGeometryCache track;
  ui::FrameStore frames;  // the arc and handle, drawn every frame
  std::optional<Instant> last_click;
  uint64_t id = 0;
  float drag_start_y = 0.0f;
  float drag_start_value = 0.0f;
  bool dragging = false;
  // A double click's reset opened a gesture that its release closes.
  bool reset_held = false;
};

class KnobWidget : public LeafBase {
 public:
  KnobWidget(float value, float min, float max, float default_value, std::function<ui::AnyMessage(float)> on_change)
      : LeafBase(ui::Length::fixed(41.0f), ui::Length::fixed(41.0f)),
        value_(value),
        min_(min),
        max_(max),
        default_(default_value),
        on_change_(std::move(on_change)) {}

  KnobWidget&& step(std::optional<float> s) && { return step_ = s, std::move(*this); }
  KnobWidget(KnobWidget&&) = default;
  KnobWidget& operator=(KnobWidget&&) = default;
  ~KnobWidget() override;
  KnobWidget&& on_release(ui::AnyMessage m) && { return on_release_.emplace(std::move(m)), std::move(*this); }
  KnobWidget&& on_right_click(ui::AnyMessage m) && { return on_right_click_.emplace(std::move(m)), std::move(*this); }
  KnobWidget&& look(KnobLook l) && { return look_ = l, std::move(*this); }
  KnobWidget&& bipolar(bool b) && { return bipolar_ = b, std::move(*this); }
  KnobWidget&& size(float w, float h) && {
    return this->width_ = ui::Length::fixed(w), this->height_ = ui::Length::fixed(h), std::move(*this);
  }

  // The value a drag to `v` publishes.
  float snap(float v) const { return snap_value(v, min_, max_, step_); }

  ui::Tag tag() const override { return ui::Tag::of<KnobState>(); }
  std::any state() const override {
    KnobState s;
    s.id = next_knob_id();
    return s;
  }

  void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme&, const ui::Style&, ui::Layout layout,
            ui::Cursor, const ui::Rectangle&) const override {
    const ui::Rectangle b = layout.bounds();
    const auto& s = tree.state_as<KnobState>();
    renderer.draw_geometry(dial_track(s.track, b.size(), look_), b.position());
    ui::Frame frame = s.frames.frame(b.size());
    const float r = dial_radius(b.size(), look_);
    const float a = kDialStart + knob_sweep(value_, min_, max_);
    if (!bipolar_) {
      if (a > kDialStart) draw_dial_arc(frame, r, kDialStart, a, look_);
    } else if (a != kDialTop) {
      draw_dial_arc(frame, r, std::min(kDialTop, a), std::max(kDialTop, a), look_);
    }
    draw_dial_handle(frame, r, a, look_);
    renderer.draw_geometry(std::move(frame).into_geometry(), b.position());
  }

  void on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor, ui::Renderer&,
                ui::Clipboard&, ui::EventShell& shell, const ui::Rectangle&) override {
    auto& s = tree.state_as<KnobState>();
    auto& active = active_knob();
    if (const auto* p = std::get_if<ui::input::ButtonPressed>(&event)) {
      const auto over = cursor.position_over(layout.bounds());
      if (p->button.kind == ui::Button::Kind::Left) {
        if (over) {
          active = s.id;
          const Instant t = now();
          if (is_double_click(s.last_click, t)) {
            s.last_click = t;
            s.reset_held = true;
            shell.publish(on_change_(clamp_value(default_, min_, max_)));
          } else {
            s.last_click = t;
            s.dragging = true;
            s.drag_start_y = over->y;
            s.drag_start_value = value_;
          }
        } else if (s.dragging) {
          s.dragging = false;
          if (active == s.id) active.reset();
        }
      } else if (p->button.kind == ui::Button::Kind::Right && over && on_right_click_) {
        shell.publish(*on_right_click_);
      }
    } else if (std::holds_alternative<ui::input::CursorMoved>(event)) {
      if (!s.dragging) return;
      if (active != s.id) {
        s.dragging = false;
        return;
      }
      const auto pos = cursor.position();
      if (!pos) return;
      shell.publish(on_change_(snap(s.drag_start_value + (s.drag_start_y - pos->y) / kKnobDragPixels * (max_ - min_))));
    } else if (ui::ends_left_drag(event)) {
      end_gesture(s, active, shell);
    }
  }

 private:
  // Ends a drag or a held reset and publishes the release that closes it.
  void end_gesture(KnobState& s, std::optional<uint64_t>& active, ui::EventShell& shell) {
    if (!s.dragging && !s.reset_held) return;
    s.dragging = false;
    s.reset_held = false;
    if (active == s.id) active.reset();
    if (on_release_) shell.publish(*on_release_);
  }

  float value_, min_, max_, default_;
  std::function<ui::AnyMessage(float)> on_change_;
  std::optional<float> step_;
  std::optional<ui::AnyMessage> on_release_;
  std::optional<ui::AnyMessage> on_right_click_;
  KnobLook look_;
  bool bipolar_ = false;
};

enum class RangeEnd : uint8_t { None, Low, High };

struct RangeKnobState {
  KeyedGeometryCache track;
  ui::FrameStore frames;  // the arc and handles, drawn every frame
  std::optional<Instant> last_click;
  uint64_t id = 0;
  ui::ModifierSet modifiers = 0;
  float drag_start_y = 0.0f;
  float drag_start_low = 0.0f;
  float drag_start_high = 0.0f;
  RangeEnd drag_end = RangeEnd::None;
  bool reset_held = false;  // as for the knob
};

class RangeKnobWidget : public LeafBase {
 public:
  RangeKnobWidget(float low, float high, float min, float max, std::function<ui::AnyMessage(float, float)> on_change)
      : LeafBase(ui::Length::fixed(41.0f), ui::Length::fixed(41.0f)),
        low_(low),
        high_(high),
        min_(min),
        max_(max),
        on_change_(std::move(on_change)) {}

  RangeKnobWidget&& step(std::optional<float> s) && { return step_ = s, std::move(*this); }
  RangeKnobWidget(RangeKnobWidget&&) = default;
  RangeKnobWidget& operator=(RangeKnobWidget&&) = default;
  ~RangeKnobWidget() override;
  RangeKnobWidget&& on_release(ui::AnyMessage m) && { return on_release_.emplace(std::move(m)), std::move(*this); }
  RangeKnobWidget&& look(KnobLook l) && { return look_ = l, std::move(*this); }

  ui::Tag tag() const override { return ui::Tag::of<RangeKnobState>(); }
  std::any state() const override {
    RangeKnobState s;
    s.id = next_range_knob_id();
    return s;
  }

  void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme&, const ui::Style&, ui::Layout layout,
            ui::Cursor, const ui::Rectangle&) const override {
    const ui::Rectangle b = layout.bounds();
    const auto& s = tree.state_as<RangeKnobState>();
    renderer.draw_geometry(dial_track(s.track, b.size(), look_), b.position());
    ui::Frame frame = s.frames.frame(b.size());
    const float r = dial_radius(b.size(), look_);
    const float s_low = knob_sweep(low_, min_, max_), s_high = knob_sweep(high_, min_, max_);
    if (s_high > s_low) draw_dial_arc(frame, r, kDialStart + s_low, kDialStart + s_high, look_);
    draw_dial_handle(frame, r, kDialStart + s_low, look_);
    draw_dial_handle(frame, r, kDialStart + s_high, look_);
    renderer.draw_geometry(std::move(frame).into_geometry(), b.position());
  }

  void on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor, ui::Renderer&,
                ui::Clipboard&, ui::EventShell& shell, const ui::Rectangle&) override {
    auto& s = tree.state_as<RangeKnobState>();
    auto& active = active_range_knob();
    if (const auto* m = std::get_if<ui::input::ModifiersChanged>(&event)) {
      s.modifiers = m->modifiers;
    } else if (const auto* p = std::get_if<ui::input::ButtonPressed>(&event)) {
      if (p->button.kind != ui::Button::Kind::Left) return;
      if (const auto over = cursor.position_over(layout.bounds())) {
        active = s.id;
        const Instant t = now();
        if (is_double_click(s.last_click, t)) {
          s.last_click = t;
          s.reset_held = true;
          shell.publish(on_change_(min_, max_));
        } else {
          s.last_click = t;
          s.drag_end = (s.modifiers & ui::mods::kShift) ? RangeEnd::Low : RangeEnd::High;
          s.drag_start_y = over->y;
          s.drag_start_low = low_;
          s.drag_start_high = high_;
        }
      } else if (s.drag_end != RangeEnd::None) {
        s.drag_end = RangeEnd::None;
        if (active == s.id) active.reset();
      }
    } else if (std::holds_alternative<ui::input::CursorMoved>(event)) {
      if (s.drag_end == RangeEnd::None) return;
      if (active != s.id) {
        s.drag_end = RangeEnd::None;
        return;
      }
      const auto pos = cursor.position();
      if (!pos) return;
      const bool high = s.drag_end == RangeEnd::High;
      const float start = high ? s.drag_start_high : s.drag_start_low;
      const float other = high ? s.drag_start_low : s.drag_start_high;
      const float moved = start + (s.drag_start_y - pos->y) / kKnobDragPixels * (max_ - min_);
      const auto [lo, hi] = range_knob_values(high, step_, moved, other, min_, max_);
      shell.publish(on_change_(lo, hi));
    } else if (ui::ends_left_drag(event)) {
      end_gesture(s, active, shell);
    }
  }

 private:
  void end_gesture(RangeKnobState& s, std::optional<uint64_t>& active, ui::EventShell& shell) {
    if (s.drag_end == RangeEnd::None && !s.reset_held) return;
    s.drag_end = RangeEnd::None;
    s.reset_held = false;
    if (active == s.id) active.reset();
    if (on_release_) shell.publish(*on_release_);
  }

  float low_, high_, min_, max_;
  std::function<ui::AnyMessage(float, float)> on_change_;
  std::optional<float> step_ = 1.0f;
  std::optional<ui::AnyMessage> on_release_;
  KnobLook look_;
};

// The typed builders of the knobs: what a view writes, with its message.
template <typename Message>
class Knob {
 public:
  using Erased = KnobWidget;
  Knob(float value, float min, float max, float default_value, std::function<Message(float)> on_change)
      : w_(value, min, max, default_value, ui::erase_message(std::move(on_change))) {}
  Knob&& step(std::optional<float> s) && { return std::move(w_).step(s), std::move(*this); }
  Knob&& on_release(Message m) && {
    return std::move(w_).on_release(ui::AnyMessage::of<Message>(std::move(m))), std::move(*this);
  }
  Knob&& on_right_click(Message m) && {
    return std::move(w_).on_right_click(ui::AnyMessage::of<Message>(std::move(m))), std::move(*this);
  }
  Knob&& look(KnobLook l) && { return std::move(w_).look(l), std::move(*this); }
  Knob&& bipolar(bool b) && { return std::move(w_).bipolar(b), std::move(*this); }
  Knob&& size(float w, float h) && { return std::move(w_).size(w, h), std::move(*this); }
  float snap(float v) const { return w_.snap(v); }
  KnobWidget&& into_erased() && { return std::move(w_); }

 private:
  KnobWidget w_;
};

template <typename Message>
class RangeKnob {
 public:
  using Erased = RangeKnobWidget;
  RangeKnob(float low, float high, float min, float max, std::function<Message(float, float)> on_change)
      : w_(low, high, min, max, ui::erase_message(std::move(on_change))) {}
  RangeKnob&& step(std::optional<float> s) && { return std::move(w_).step(s), std::move(*this); }
  RangeKnob&& on_release(Message m) && {
    return std::move(w_).on_release(ui::AnyMessage::of<Message>(std::move(m))), std::move(*this);
  }
  RangeKnob&& look(KnobLook l) && { return std::move(w_).look(l), std::move(*this); }
  RangeKnobWidget&& into_erased() && { return std::move(w_); }

 private:
  RangeKnobWidget w_;
};

}  // namespace orvane::widgets
