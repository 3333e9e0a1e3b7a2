// The built-in controls: button, checkbox, toggler, radio, slider, progress
// bar and image. Each takes its look from a style function of the theme and
// the control's status, with a default drawn from the extended palette, and
// sets its pointer feedback.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "ui/canvas.h"
#include "ui/layout_widgets.h"
#include "ui/widget.h"

namespace orvane::ui {

namespace in = input;

enum class ControlStatus : uint8_t { Active, Hovered, Pressed, Disabled };

inline bool is_left_press(const Event& e) {
  const auto* p = std::get_if<in::ButtonPressed>(&e);
  return p && p->button.kind == Button::Kind::Left;
}
inline bool is_left_release(const Event& e) {
  const auto* p = std::get_if<in::ButtonReleased>(&e);
  return p && p->button.kind == Button::Kind::Left;
}

// Keeps `hovered` in step with the pointer as the tree will draw it (the
// cursor given to every update is the one of the next frame). True when it
// changed; a control whose look follows the pointer then asks for a redraw,
// since nothing else would draw the new look.
inline bool hover_changed(bool& hovered, Cursor cursor, const Rectangle& bounds) {
  const bool over = cursor.is_over(bounds);
  if (over == hovered) return false;
  hovered = over;
  return true;
}

// The small marks the controls draw as paths (a check, a list's handle),
// kept per window thread by kind, size and colour: a mark drawn again is the
// same geometry, whose pixels the compositor keeps, not a new one to
// rasterise every frame.
enum class Mark : uint8_t { Check, DownTriangle };
inline Geometry mark_geometry(Mark mark, float size, Color color) {
  struct Entry {
    Mark mark;
    float size;
    Color color;
    Geometry geometry;
  };
  thread_local std::vector<Entry> cache;
  for (const auto& e : cache)
    if (e.mark == mark && e.size == size && e.color == color) return e.geometry;
  Frame f(Size{size, size});
  if (mark == Mark::Check) {
    f.stroke(Path::build([&](PathBuilder& p) {
               p.move_to({size * 0.22f, size * 0.52f});
               p.line_to({size * 0.42f, size * 0.72f});
               p.line_to({size * 0.78f, size * 0.30f});
             }),
             Stroke{color, std::max(1.5f, size / 8.0f)});
  } else {
    f.fill(Path::build([&](PathBuilder& p) {
             p.move_to({size * 0.2f, size * 0.35f});
             p.line_to({size * 0.8f, size * 0.35f});
             p.line_to({size * 0.5f, size * 0.7f});
             p.close();
           }),
           color);
  }
  Geometry g = std::move(f).into_geometry();
  if (cache.size() >= 32) cache.erase(cache.begin());
  cache.push_back(Entry{mark, size, color, g});
  return g;
}

// ---------------------------------------------------------------- button

struct ButtonStyle {
  Color background = Color::transparent();
  Color text_color;
  Border border;
  bool operator==(const ButtonStyle&) const = default;
};
using ButtonStyleFn = std::function<ButtonStyle(const Theme&, ControlStatus)>;

namespace button_style {
inline ButtonStyle from_shades(const Shades& s, ControlStatus status) {
  ButtonStyle b{s.base.color, s.base.text, Border{Color::transparent(), 0.0f, Radius::all(2.0f)}};
  switch (status) {
    case ControlStatus::Hovered: b.background = s.strong.color; break;
    case ControlStatus::Pressed: b.background = s.weak.color; break;
    case ControlStatus::Disabled:
      b.background.a *= 0.5f;
      b.text_color.a *= 0.5f;
      break;
    default: break;
  }
  return b;
}
inline ButtonStyle primary(const Theme& t, ControlStatus s) { return from_shades(t.extended.primary, s); }
inline ButtonStyle secondary(const Theme& t, ControlStatus s) { return from_shades(t.extended.secondary, s); }
inline ButtonStyle success(const Theme& t, ControlStatus s) { return from_shades(t.extended.success, s); }
inline ButtonStyle danger(const Theme& t, ControlStatus s) { return from_shades(t.extended.danger, s); }
}  // namespace button_style

struct ButtonState {
  bool pressed = false;
  bool hovered = false;
};

// A content (usually a text) that publishes `on_press` when a left press
// over it is released over it. Without `on_press` it is disabled: drawn as
// such, it takes no events and shows no pointer.
class PushButton : public AnyWidget {
 public:
  explicit PushButton(AnyElement content) : content_(std::move(content)) {}
  PushButton(PushButton&&) = default;
  PushButton& operator=(PushButton&&) = default;
  ~PushButton() override;
  PushButton&& on_press_maybe(std::optional<AnyMessage> m) && { return on_press_ = std::move(m), std::move(*this); }
  PushButton&& padding(Padding p) && { return padding_ = p, std::move(*this); }
  PushButton&& width(Length l) && { return width_ = l, std::move(*this); }
  PushButton&& height(Length l) && { return height_ = l, std::move(*this); }
  PushButton&& style(ButtonStyleFn f) && { return style_ = std::move(f), std::move(*this); }

  LengthSize size() const override { return {width_, height_}; }
  Tag tag() const override { return Tag::of<ButtonState>(); }
  std::any state() const override { return ButtonState{}; }
  std::vector<Tree> children() const override {
    std::vector<Tree> v;
    v.push_back(make_tree(*content_));
    return v;
  }
  void diff(Tree& tree) const override {
    if (tree.children.size() != 1) {
      tree.children = children();
    } else {
      diff_tree(tree.children[0], *content_);
    }
  }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    return container(limits, width_, height_, kInfinity, kInfinity, padding_, Alignment::Start, Alignment::Start,
                     [&](const Limits& l) { return content_->layout(tree.children[0], renderer, l); });
  }
  ControlStatus status(const Tree& tree, Layout layout, Cursor cursor) const {
    if (!on_press_) return ControlStatus::Disabled;
    if (tree.state_as<ButtonState>().pressed) return ControlStatus::Pressed;
    return cursor.is_over(layout.bounds()) ? ControlStatus::Hovered : ControlStatus::Active;
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    const ButtonStyle s = style_(theme, status(tree, layout, cursor));
    if (s.background.a > 0.0f || s.border.width > 0.0f)
      renderer.fill_quad(Quad{layout.bounds(), s.background, s.border});
    content_->draw(tree.children[0], renderer, theme, Style{s.text_color}, layout.child(0), cursor, viewport);
  }
  void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) override {
    operation.container(nullptr, layout.bounds(),
                        [&](Operation& op) { content_->operate(tree.children[0], layout.child(0), renderer, op); });
  }
  void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                EventShell& shell, const Rectangle& viewport) override {
    auto& s = tree.state_as<ButtonState>();
    // Hovered and active differ only while the button is enabled and not held.
    if (hover_changed(s.hovered, cursor, layout.bounds()) && on_press_ && !s.pressed) shell.request_redraw();
    content_->on_event(tree.children[0], event, layout.child(0), cursor, renderer, clipboard, shell, viewport);
    if (shell.is_event_captured() || !on_press_) return;
    if (is_left_press(event) && cursor.is_over(layout.bounds())) {
      s.pressed = true;
      shell.capture_event();
      shell.request_redraw();
    } else if (is_left_release(event) && s.pressed) {
      s.pressed = false;
      if (cursor.is_over(layout.bounds())) shell.publish(*on_press_);
      shell.capture_event();
      shell.request_redraw();
    } else if (std::holds_alternative<in::CursorLeft>(event) && s.pressed) {
      s.pressed = false;
      shell.request_redraw();
    }
  }
  MouseInteraction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                     Renderer& renderer) const override {
    const auto inner = content_->mouse_interaction(tree.children[0], layout.child(0), cursor, viewport, renderer);
    if (inner != MouseInteraction::None) return inner;
    return on_press_ && cursor.is_over(layout.bounds()) ? MouseInteraction::Pointer : MouseInteraction::None;
  }

 private:
  AnyElement content_;
  std::optional<AnyMessage> on_press_;
  Padding padding_{5, 10, 5, 10};
  Length width_ = Length::shrink();
  Length height_ = Length::shrink();
  ButtonStyleFn style_ = button_style::primary;
};

// The typed builder of a button: what a view writes, with the view's message.
template <typename Message>
class ButtonWidget {
 public:
  using Erased = PushButton;
  explicit ButtonWidget(AnyElement content) : w_(std::move(content)) {}
  ButtonWidget&& on_press(Message m) && {
    std::move(w_).on_press_maybe(AnyMessage::of<Message>(std::move(m)));
    return std::move(*this);
  }
  ButtonWidget&& on_press_maybe(std::optional<Message> m) && {
    std::move(w_).on_press_maybe(erase_message(std::move(m)));
    return std::move(*this);
  }
  ButtonWidget&& padding(Padding p) && { return std::move(w_).padding(p), std::move(*this); }
  ButtonWidget&& width(Length l) && { return std::move(w_).width(l), std::move(*this); }
  ButtonWidget&& height(Length l) && { return std::move(w_).height(l), std::move(*this); }
  ButtonWidget&& style(ButtonStyleFn f) && { return std::move(w_).style(std::move(f)), std::move(*this); }
  PushButton&& into_erased() && { return std::move(w_); }

 private:
  PushButton w_;
};

template <typename Message>
ButtonWidget<Message> button(std::string label) {
  return ButtonWidget<Message>(element(TextWidget(std::move(label))));
}

// ---------------------------------------------------------------- two-state controls

struct ToggleStyle {
  Color background;  // the box, the track or the circle
  Color foreground;  // the check mark, the knob or the dot
  Border border;
  Color text_color;
  bool operator==(const ToggleStyle&) const = default;
};
using ToggleStyleFn = std::function<ToggleStyle(const Theme&, ControlStatus, bool on)>;

namespace toggle_style {
inline ToggleStyle checkbox(const Theme& t, ControlStatus status, bool on) {
  const auto& e = t.extended;
  const Pair fill = on ? (status == ControlStatus::Hovered ? e.primary.strong : e.primary.base)
                       : (status == ControlStatus::Hovered ? e.background.strong : e.background.base);
  ToggleStyle s{fill.color, e.primary.base.text,
                Border{on ? fill.color : e.background.strong.color, 1.0f, Radius::all(2.0f)}, t.palette.text};
  if (status == ControlStatus::Disabled) {
    s.background.a *= 0.5f;
    s.text_color.a *= 0.5f;
  }
  return s;
}
inline ToggleStyle toggler(const Theme& t, ControlStatus status, bool on) {
  const auto& e = t.extended;
  ToggleStyle s{on ? e.primary.base.color : e.background.strong.color,
                on ? e.primary.base.text : e.background.base.color, Border{}, t.palette.text};
  if (status == ControlStatus::Hovered) s.background = on ? e.primary.strong.color : e.secondary.weak.color;
  if (status == ControlStatus::Disabled) s.background.a *= 0.5f;
  return s;
}
inline ToggleStyle radio(const Theme& t, ControlStatus status, bool on) {
  const auto& e = t.extended;
  ToggleStyle s{status == ControlStatus::Hovered ? e.background.strong.color : e.background.base.color,
                e.primary.base.color, Border{on ? e.primary.base.color : e.background.strong.color, 1.0f, {}},
                t.palette.text};
  return s;
}
}  // namespace toggle_style

struct TwoStateState {
  bool hovered = false;
};

// What the checkbox, toggler and radio share: a mark of `size` beside a
// label with `spacing` between them, a click anywhere on the two changing
// the state.
class TwoStateWidget : public AnyWidget {
 public:
  enum class Kind : uint8_t { Checkbox, Toggler, Radio };
  TwoStateWidget(Kind kind, std::string label, bool on, std::function<AnyMessage(bool)> on_toggle)
      : kind_(kind), label_(std::move(label)), on_(on), on_toggle_(std::move(on_toggle)) {
    style_ = kind == Kind::Checkbox  ? toggle_style::checkbox
             : kind == Kind::Toggler ? toggle_style::toggler
                                     : toggle_style::radio;
  }
  TwoStateWidget(TwoStateWidget&&) = default;
  TwoStateWidget& operator=(TwoStateWidget&&) = default;
  ~TwoStateWidget() override;
  TwoStateWidget&& size(float s) && { return size_ = s, std::move(*this); }
  TwoStateWidget&& spacing(float s) && { return spacing_ = s, std::move(*this); }
  TwoStateWidget&& text_size(float s) && { return text_size_ = s, std::move(*this); }
  TwoStateWidget&& width(Length l) && { return width_ = l, std::move(*this); }
  TwoStateWidget&& style(ToggleStyleFn f) && { return style_ = std::move(f), std::move(*this); }

  LengthSize size() const override { return {width_, Length::shrink()}; }
  Tag tag() const override { return Tag::of<TwoStateState>(); }
  std::any state() const override { return TwoStateState{}; }
  Node layout(Tree&, Renderer& renderer, const Limits& limits) override {
    Size text{};
    if (!label_.empty()) text = renderer.text().measure(label_, params(renderer));
    const float mark_w = kind_ == Kind::Toggler ? 2.0f * size_ : size_;
    const float w = mark_w + (label_.empty() ? 0.0f : spacing_ + text.width);
    const float h = std::max(size_, text.height);
    return Node::leaf(limits.width(width_).resolve(width_, Length::shrink(), Size{w, h}));
  }
  ControlStatus status(Layout layout, Cursor cursor) const {
    if (!on_toggle_) return ControlStatus::Disabled;
    return cursor.is_over(layout.bounds()) ? ControlStatus::Hovered : ControlStatus::Active;
  }
  void draw(const Tree&, Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    const Rectangle b = layout.bounds();
    const ToggleStyle s = style_(theme, status(layout, cursor), on_);
    const float top = b.y + (b.height - size_) / 2.0f;
    float mark_w = size_;
    switch (kind_) {
      case Kind::Checkbox: {
        const Rectangle box{b.x, top, size_, size_};
        renderer.fill_quad(Quad{box, s.background, s.border});
        if (on_) {
          // The check drawn as a path, so it needs no font.
          renderer.draw_geometry(mark_geometry(Mark::Check, size_, s.foreground), Point{box.x, box.y});
        }
        break;
      }
      case Kind::Toggler: {
        mark_w = 2.0f * size_;
        renderer.fill_quad(
            Quad{Rectangle{b.x, top, mark_w, size_}, s.background, Border{{}, 0, Radius::all(size_ / 2)}});
        const float pad = 2.0f;
        const float knob = size_ - 2 * pad;
        const float kx = on_ ? b.x + mark_w - pad - knob : b.x + pad;
        renderer.fill_quad(
            Quad{Rectangle{kx, top + pad, knob, knob}, s.foreground, Border{{}, 0, Radius::all(knob / 2)}});
        break;
      }
      case Kind::Radio: {
        Border circle = s.border;
        circle.radius = Radius::all(size_ / 2);
        renderer.fill_quad(Quad{Rectangle{b.x, top, size_, size_}, s.background, circle});
        if (on_) {
          const float dot = size_ / 2;
          renderer.fill_quad(Quad{Rectangle{b.x + dot / 2, top + dot / 2, dot, dot}, s.foreground,
                                  Border{{}, 0, Radius::all(dot / 2)}});
        }
        break;
      }
    }
    if (!label_.empty()) {
      const Rectangle text{b.x + mark_w + spacing_, b.y, std::max(0.0f, b.width - mark_w - spacing_), b.height};
      renderer.fill_text(label_, text, text_size_.value_or(renderer.default_text_size()), 1.3f, Font{},
                         TextAlign::Start, TextAlign::Center, s.text_color, text.intersection(viewport));
    }
  }
  void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer&, Clipboard&, EventShell& shell,
                const Rectangle&) override {
    // A disabled control draws the same under the pointer.
    if (hover_changed(tree.state_as<TwoStateState>().hovered, cursor, layout.bounds()) && on_toggle_)
      shell.request_redraw();
    if (!on_toggle_ || !is_left_press(event) || !cursor.is_over(layout.bounds())) return;
    // A radio already chosen is chosen again: its message still goes out.
    shell.publish(on_toggle_(kind_ == Kind::Radio ? true : !on_));
    shell.capture_event();
  }
  MouseInteraction mouse_interaction(const Tree&, Layout layout, Cursor cursor, const Rectangle&,
                                     Renderer&) const override {
    if (!cursor.is_over(layout.bounds())) return MouseInteraction::None;
    return on_toggle_ ? MouseInteraction::Pointer : MouseInteraction::NotAllowed;
  }

 private:
  TextParams params(Renderer& renderer) const {
    TextParams p;
    p.size = text_size_.value_or(renderer.default_text_size());
    return p;
  }
  Kind kind_;
  std::string label_;
  bool on_;
  std::function<AnyMessage(bool)> on_toggle_;
  float size_ = 16.0f;
  float spacing_ = 8.0f;
  std::optional<float> text_size_;
  Length width_ = Length::shrink();
  ToggleStyleFn style_;
};

// The typed builder of a checkbox, toggler or radio.
template <typename Message>
class TwoState {
 public:
  using Erased = TwoStateWidget;
  using Kind = TwoStateWidget::Kind;
  TwoState(Kind kind, std::string label, bool on, std::function<Message(bool)> on_toggle)
      : w_(kind, std::move(label), on, erase_message(std::move(on_toggle))) {}
  TwoState&& size(float s) && { return std::move(w_).size(s), std::move(*this); }
  TwoState&& spacing(float s) && { return std::move(w_).spacing(s), std::move(*this); }
  TwoState&& text_size(float s) && { return std::move(w_).text_size(s), std::move(*this); }
  TwoState&& width(Length l) && { return std::move(w_).width(l), std::move(*this); }
  TwoState&& style(ToggleStyleFn f) && { return std::move(w_).style(std::move(f)), std::move(*this); }
  TwoStateWidget&& into_erased() && { return std::move(w_); }

 private:
  TwoStateWidget w_;
};

// A box with a check mark; `on_toggle` gets the new state (none: disabled).
template <typename Message>
TwoState<Message> checkbox(std::string label, bool checked, std::function<Message(bool)> on_toggle = {}) {
  return TwoState<Message>(TwoStateWidget::Kind::Checkbox, std::move(label), checked, std::move(on_toggle));
}
// A switch: a track of twice its size with a knob at the side of its state.
template <typename Message>
TwoState<Message> toggler(std::string label, bool on, std::function<Message(bool)> on_toggle = {}) {
  return TwoState<Message>(TwoStateWidget::Kind::Toggler, std::move(label), on, std::move(on_toggle));
}
// One choice of several: publishes `on_select(value)` when clicked.
template <typename Message, typename V>
TwoState<Message> radio(std::string label, V value, std::optional<V> selected, std::function<Message(V)> on_select) {
  const bool on = selected && *selected == value;
  return TwoState<Message>(TwoStateWidget::Kind::Radio, std::move(label), on,
                           [value, on_select = std::move(on_select)](bool) { return on_select(value); });
}

// ---------------------------------------------------------------- slider

struct SliderState {
  bool dragging = false;
  bool hovered = false;
  bool hot() const { return dragging || hovered; }  // the handle's look
};

// A horizontal value in a range, set by a press or drag along its rail in
// steps of `step`; `on_release` closes the drag.
class SliderWidget : public AnyWidget {
 public:
  SliderWidget(float min, float max, float value, std::function<AnyMessage(float)> on_change)
      : min_(min), max_(max), value_(value), on_change_(std::move(on_change)) {}
  SliderWidget(SliderWidget&&) = default;
  SliderWidget& operator=(SliderWidget&&) = default;
  ~SliderWidget() override;
  SliderWidget&& step(float s) && { return step_ = s, std::move(*this); }
  SliderWidget&& on_release(AnyMessage m) && { return on_release_ = std::move(m), std::move(*this); }
  SliderWidget&& width(Length l) && { return width_ = l, std::move(*this); }
  SliderWidget&& height(float h) && { return height_ = h, std::move(*this); }

  LengthSize size() const override { return {width_, Length::fixed(height_)}; }
  Tag tag() const override { return Tag::of<SliderState>(); }
  std::any state() const override { return SliderState{}; }
  Node layout(Tree&, Renderer&, const Limits& limits) override {
    return atomic(limits, width_, Length::fixed(height_));
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor cursor,
            const Rectangle&) const override {
    const Rectangle b = layout.bounds();
    const auto& e = theme.extended;
    const float t = fraction();
    const float rail_y = b.y + b.height / 2 - 2;
    renderer.fill_quad(
        Quad{Rectangle{b.x, rail_y, b.width * t, 4}, e.primary.base.color, Border{{}, 0, Radius::all(2)}});
    renderer.fill_quad(Quad{Rectangle{b.x + b.width * t, rail_y, b.width * (1 - t), 4}, e.secondary.base.color,
                            Border{{}, 0, Radius::all(2)}});
    const bool hot = tree.state_as<SliderState>().dragging || cursor.is_over(b);
    const float knob = std::min(b.height, 14.0f);
    renderer.fill_quad(Quad{Rectangle{b.x + b.width * t - knob / 2, b.y + (b.height - knob) / 2, knob, knob},
                            hot ? e.primary.strong.color : e.primary.base.color, Border{{}, 0, Radius::all(knob / 2)}});
  }
  void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer&, Clipboard&, EventShell& shell,
                const Rectangle&) override {
    auto& s = tree.state_as<SliderState>();
    const Rectangle b = layout.bounds();
    const bool was_hot = s.hot();
    hover_changed(s.hovered, cursor, b);
    struct Look {  // the handle drawn anew when its look changed
      const SliderState& s;
      bool was;
      EventShell& shell;
      ~Look() {
        if (s.hot() != was) shell.request_redraw();
      }
    } look{s, was_hot, shell};
    if (is_left_press(event) && cursor.is_over(b)) {
      s.dragging = true;
      change(b, *cursor.position(), shell);
      shell.capture_event();
    } else if (std::holds_alternative<in::CursorMoved>(event) && s.dragging) {
      if (auto p = cursor.raw_position()) change(b, *p, shell);
      shell.capture_event();
    } else if ((is_left_release(event) || std::holds_alternative<WindowUnfocused>(event)) && s.dragging) {
      s.dragging = false;
      if (on_release_) shell.publish(*on_release_);
      if (is_left_release(event)) shell.capture_event();
    }
  }
  MouseInteraction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle&,
                                     Renderer&) const override {
    if (tree.state_as<SliderState>().dragging) return MouseInteraction::Grabbing;
    return cursor.is_over(layout.bounds()) ? MouseInteraction::Grab : MouseInteraction::None;
  }

 private:
  float fraction() const {
    if (!(max_ > min_) || !std::isfinite(value_)) return 0.0f;
    return std::clamp((value_ - min_) / (max_ - min_), 0.0f, 1.0f);
  }
  void change(const Rectangle& b, Point p, EventShell& shell) {
    if (!(max_ > min_) || b.width <= 0) return;
    const float t = std::clamp((p.x - b.x) / b.width, 0.0f, 1.0f);
    float v = min_ + t * (max_ - min_);
    if (step_ > 0) v = std::clamp(min_ + std::round((v - min_) / step_) * step_, min_, max_);
    if (v != value_) {
      value_ = v;
      shell.publish(on_change_(v));
    }
  }
  float min_, max_, value_;
  std::function<AnyMessage(float)> on_change_;
  std::optional<AnyMessage> on_release_;
  float step_ = 0.0f;
  Length width_ = Length::fill();
  float height_ = 16.0f;
};

// The typed builder of a slider.
template <typename Message>
class Slider {
 public:
  using Erased = SliderWidget;
  Slider(float min, float max, float value, std::function<Message(float)> on_change)
      : w_(min, max, value, erase_message(std::move(on_change))) {}
  Slider&& step(float s) && { return std::move(w_).step(s), std::move(*this); }
  Slider&& on_release(Message m) && {
    return std::move(w_).on_release(AnyMessage::of<Message>(std::move(m))), std::move(*this);
  }
  Slider&& width(Length l) && { return std::move(w_).width(l), std::move(*this); }
  Slider&& height(float h) && { return std::move(w_).height(h), std::move(*this); }
  SliderWidget&& into_erased() && { return std::move(w_); }

 private:
  SliderWidget w_;
};

// ---------------------------------------------------------------- progress bar

class ProgressBarWidget : public AnyWidget {
 public:
  ProgressBarWidget(float min, float max, float value) : min_(min), max_(max), value_(value) {}
  ProgressBarWidget(ProgressBarWidget&&) = default;
  ProgressBarWidget& operator=(ProgressBarWidget&&) = default;
  ~ProgressBarWidget() override;
  ProgressBarWidget&& width(Length l) && { return width_ = l, std::move(*this); }
  ProgressBarWidget&& height(float h) && { return height_ = h, std::move(*this); }
  ProgressBarWidget&& color(Color c) && { return bar_ = c, std::move(*this); }

  LengthSize size() const override { return {width_, Length::fixed(height_)}; }
  Node layout(Tree&, Renderer&, const Limits& limits) override {
    return atomic(limits, width_, Length::fixed(height_));
  }
  float fraction() const {
    if (!(max_ > min_) || !std::isfinite(value_)) return 0.0f;
    return std::clamp((value_ - min_) / (max_ - min_), 0.0f, 1.0f);
  }
  void draw(const Tree&, Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor,
            const Rectangle&) const override {
    const Rectangle b = layout.bounds();
    const Border round{{}, 0, Radius::all(2)};
    renderer.fill_quad(Quad{b, theme.extended.background.strong.color, round});
    const float f = fraction();
    if (f > 0)
      renderer.fill_quad(Quad{Rectangle{b.x, b.y, b.width * f, b.height}, bar_.value_or(theme.palette.primary), round});
  }

 private:
  float min_, max_, value_;
  Length width_ = Length::fill();
  float height_ = 10.0f;
  std::optional<Color> bar_;
};

// ---------------------------------------------------------------- image

// A decoded picture scaled to fit its bounds, keeping its aspect ratio and
// centred. Without a picture (still loading, or failed) it takes its space
// and draws nothing.
class ImageBox : public AnyWidget {
 public:
  explicit ImageBox(ImageHandle image) : image_(std::move(image)) {}
  ImageBox(ImageBox&&) = default;
  ImageBox& operator=(ImageBox&&) = default;
  ~ImageBox() override;
  ImageBox&& width(Length l) && { return width_ = l, std::move(*this); }
  ImageBox&& height(Length l) && { return height_ = l, std::move(*this); }

  LengthSize size() const override { return {width_, height_}; }
  Node layout(Tree&, Renderer&, const Limits& limits) override {
    const Size natural = image_ ? Size{static_cast<float>(image_->width), static_cast<float>(image_->height)} : Size{};
    return atomic(limits, width_, height_, natural);
  }
  void draw(const Tree&, Renderer& renderer, const Theme&, const Style&, Layout layout, Cursor,
            const Rectangle&) const override {
    if (!image_ || image_->width == 0 || image_->height == 0) return;
    const Rectangle b = layout.bounds();
    const float scale =
        std::min(b.width / static_cast<float>(image_->width), b.height / static_cast<float>(image_->height));
    const float w = static_cast<float>(image_->width) * scale, h = static_cast<float>(image_->height) * scale;
    renderer.draw_image(image_, Rectangle{b.x + (b.width - w) / 2, b.y + (b.height - h) / 2, w, h});
  }

 private:
  ImageHandle image_;
  Length width_ = Length::shrink();
  Length height_ = Length::shrink();
};

template <typename Message>
using ProgressBar = ProgressBarWidget;
template <typename Message>
using ImageWidget = ImageBox;

}  // namespace orvane::ui
