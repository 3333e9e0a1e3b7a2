// Built-in widgets about pointer and focus: mouse area, vertical scrollable,
// tooltip, and the focus operation that text inputs answer.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "ui/controls.h"

namespace orvane::ui {

// ---------------------------------------------------------------- focus

// What a focusable widget keeps: whether it has the keyboard.
struct FocusState {
  bool focused = false;
};

// Gives the keyboard to the focusable widget with `id`, taking it from every
// other one.
class FocusOperation : public Operation {
 public:
  explicit FocusOperation(Id target) : target_(std::move(target)) {}
  void focusable(std::any& state, const Id* id) override {
    if (auto** f = std::any_cast<FocusState*>(&state)) (*f)->focused = id && *id == target_;
  }

 private:
  Id target_;
};
std::unique_ptr<Operation> focus(Id id);

// ---------------------------------------------------------------- single-child base

namespace detail {
// One child; by default it takes the child's place, draws, operates, reports
// the pointer and opens overlays as the child does.
class Wrapper : public AnyWidget {
 public:
  explicit Wrapper(AnyElement child) : child_(std::move(child)) {}
  Wrapper(Wrapper&&) = default;
  Wrapper& operator=(Wrapper&&) = default;
  ~Wrapper() override;
  LengthSize size() const override { return child_->size(); }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    return child_->layout(tree.children[0], renderer, limits);
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    child_->draw(tree.children[0], renderer, theme, style, layout, cursor, viewport);
  }
  void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) override {
    child_->operate(tree.children[0], layout, renderer, operation);
  }
  MouseInteraction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                     Renderer& renderer) const override {
    return child_->mouse_interaction(tree.children[0], layout, cursor, viewport, renderer);
  }
  std::unique_ptr<AnyOverlay> open_overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation) override {
    return child_->open_overlay(tree.children[0], layout, renderer, translation);
  }
  std::vector<Tree> children() const override {
    std::vector<Tree> v;
    v.push_back(make_tree(*child_));
    return v;
  }
  void diff(Tree& tree) const override {
    if (tree.children.size() != 1) {
      tree.children = children();
    } else {
      diff_tree(tree.children[0], *child_);
    }
  }

 protected:
  AnyElement child_;
};
}  // namespace detail

// ---------------------------------------------------------------- mouse area

struct MouseAreaState {
  bool hovered = false;
  std::optional<Instant> last_press;
};

// Reports the pointer over its content: press, release, right press, double
// click, enter, exit and moves. It acts only on what its content did not
// capture, and captures what it reports, so nested areas report a gesture
// once (the innermost).
class MouseAreaWidget : public detail::Wrapper {
 public:
  static constexpr auto kDoubleClick = std::chrono::milliseconds(300);
  explicit MouseAreaWidget(AnyElement child) : detail::Wrapper(std::move(child)) {}
  MouseAreaWidget(MouseAreaWidget&&) = default;
  MouseAreaWidget& operator=(MouseAreaWidget&&) = default;
  ~MouseAreaWidget() override;
  MouseAreaWidget&& on_press(AnyMessage m) && { return on_press_ = std::move(m), std::move(*this); }
  MouseAreaWidget&& on_release(AnyMessage m) && { return on_release_ = std::move(m), std::move(*this); }
  MouseAreaWidget&& on_right_press(AnyMessage m) && { return on_right_press_ = std::move(m), std::move(*this); }
  MouseAreaWidget&& on_double_click(AnyMessage m) && { return on_double_click_ = std::move(m), std::move(*this); }
  MouseAreaWidget&& on_enter(AnyMessage m) && { return on_enter_ = std::move(m), std::move(*this); }
  MouseAreaWidget&& on_exit(AnyMessage m) && { return on_exit_ = std::move(m), std::move(*this); }
  MouseAreaWidget&& on_move(std::function<AnyMessage(Point)> f) && { return on_move_ = std::move(f), std::move(*this); }
  MouseAreaWidget&& interaction(MouseInteraction m) && { return interaction_ = m, std::move(*this); }

  Tag tag() const override { return Tag::of<MouseAreaState>(); }
  std::any state() const override { return MouseAreaState{}; }
  void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                EventShell& shell, const Rectangle& viewport) override {
    child_->on_event(tree.children[0], event, layout, cursor, renderer, clipboard, shell, viewport);
    if (shell.is_event_captured()) return;
    auto& s = tree.state_as<MouseAreaState>();
    const bool over = cursor.is_over(layout.bounds());
    if (std::holds_alternative<in::CursorMoved>(event) || std::holds_alternative<in::CursorLeft>(event)) {
      if (over != s.hovered) {
        s.hovered = over;
        if (over && on_enter_) shell.publish(*on_enter_);
        if (!over && on_exit_) shell.publish(*on_exit_);
      }
      if (over && on_move_) shell.publish(on_move_(*cursor.position_in(layout.bounds())));
      return;
    }
    if (!over) return;
    if (is_left_press(event)) {
      const Instant now = event_time();
      const bool twice = s.last_press && now - *s.last_press <= kDoubleClick;
      s.last_press = twice ? std::nullopt : std::optional<Instant>(now);
      if (on_press_) {
        shell.publish(*on_press_);
        shell.capture_event();
      }
      if (twice && on_double_click_) {
        shell.publish(*on_double_click_);
        shell.capture_event();
      }
    } else if (is_left_release(event) && on_release_) {
      shell.publish(*on_release_);
      shell.capture_event();
    } else if (const auto* p = std::get_if<in::ButtonPressed>(&event);
               p && p->button.kind == Button::Kind::Right && on_right_press_) {
      shell.publish(*on_right_press_);
      shell.capture_event();
    }
  }
  MouseInteraction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                     Renderer& renderer) const override {
    const auto inner = child_->mouse_interaction(tree.children[0], layout, cursor, viewport, renderer);
    if (inner != MouseInteraction::None) return inner;
    return cursor.is_over(layout.bounds()) ? interaction_ : MouseInteraction::None;
  }

 private:
  std::optional<AnyMessage> on_press_, on_release_, on_right_press_, on_double_click_, on_enter_, on_exit_;
  std::function<AnyMessage(Point)> on_move_;
  MouseInteraction interaction_ = MouseInteraction::None;
};

// The typed builder of a mouse area.
template <typename Message>
class MouseArea {
 public:
  using Erased = MouseAreaWidget;
  static constexpr auto kDoubleClick = MouseAreaWidget::kDoubleClick;
  explicit MouseArea(AnyElement child) : w_(std::move(child)) {}
  MouseArea&& on_press(Message m) && { return std::move(w_).on_press(of(std::move(m))), std::move(*this); }
  MouseArea&& on_release(Message m) && { return std::move(w_).on_release(of(std::move(m))), std::move(*this); }
  MouseArea&& on_right_press(Message m) && { return std::move(w_).on_right_press(of(std::move(m))), std::move(*this); }
  MouseArea&& on_double_click(Message m) && {
    return std::move(w_).on_double_click(of(std::move(m))), std::move(*this);
  }
  MouseArea&& on_enter(Message m) && { return std::move(w_).on_enter(of(std::move(m))), std::move(*this); }
  MouseArea&& on_exit(Message m) && { return std::move(w_).on_exit(of(std::move(m))), std::move(*this); }
  MouseArea&& on_move(std::function<Message(Point)> f) && {
    return std::move(w_).on_move(erase_message(std::move(f))), std::move(*this);
  }
  MouseArea&& interaction(MouseInteraction m) && { return std::move(w_).interaction(m), std::move(*this); }
  MouseAreaWidget&& into_erased() && { return std::move(w_); }

 private:
  static AnyMessage of(Message m) { return AnyMessage::of<Message>(std::move(m)); }
  MouseAreaWidget w_;
};

// ---------------------------------------------------------------- scrollable

struct ScrollableState {
  float offset = 0.0f;              // how far the content is scrolled up, in pixels
  std::optional<float> thumb_grab;  // while the thumb is dragged: where it was taken, from its top
  bool thumb_hovered = false;
};

// Its content in a vertical window: the wheel and the scrollbar's thumb move
// it; the offset is kept across rebuilds (it lives in the state tree).
class ScrollableWidget : public detail::Wrapper {
 public:
  static constexpr float kBarWidth = 10.0f;
  static constexpr float kLine = 60.0f;  // pixels per wheel line
  explicit ScrollableWidget(AnyElement child) : detail::Wrapper(std::move(child)) {}
  ScrollableWidget(ScrollableWidget&&) = default;
  ScrollableWidget& operator=(ScrollableWidget&&) = default;
  ~ScrollableWidget() override;
  ScrollableWidget&& id(Id i) && { return id_ = std::move(i), std::move(*this); }
  ScrollableWidget&& width(Length l) && { return width_ = l, std::move(*this); }
  ScrollableWidget&& height(Length l) && { return height_ = l, std::move(*this); }

  LengthSize size() const override { return {width_, height_}; }
  Tag tag() const override { return Tag::of<ScrollableState>(); }
  std::any state() const override { return ScrollableState{}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    const Limits own = limits.width(width_).height(height_);
    Limits inner{Size{}, Size{own.max.width - kBarWidth, kInfinity}};
    inner.compress_height = true;
    Node content = child_->layout(tree.children[0], renderer, inner);
    const Size s = own.resolve(width_, height_, Size{content.size().width + kBarWidth, content.size().height});
    auto& st = tree.state_as<ScrollableState>();
    st.offset = std::clamp(st.offset, 0.0f, std::max(0.0f, content.size().height - s.height));
    return Node::with_children(s, {std::move(content)});
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    const Rectangle b = layout.bounds();
    const float offset = tree.state_as<ScrollableState>().offset;
    const Cursor inner = cursor.is_over(b) ? cursor.translated(Vector{0, offset}) : Cursor::unavailable();
    renderer.with_layer(b, [&] {
      renderer.with_translation(Vector{0, -offset}, [&] {
        child_->draw(tree.children[0], renderer, theme, style, layout.child(0), inner,
                     Rectangle{b.x, b.y + offset, b.width, b.height}.intersection(
                         Rectangle{viewport.x, viewport.y + offset, viewport.width, viewport.height}));
      });
    });
    if (auto thumb = thumb_bounds(layout, offset)) {
      const auto& e = theme.extended;
      renderer.fill_quad(Quad{rail(layout), e.background.weak.color, Border{{}, 0, Radius::all(kBarWidth / 2)}});
      const bool hot = tree.state_as<ScrollableState>().thumb_grab || cursor.is_over(*thumb);
      renderer.fill_quad(Quad{*thumb, hot ? e.secondary.strong.color : e.secondary.base.color,
                              Border{{}, 0, Radius::all(kBarWidth / 2)}});
    }
  }
  void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) override {
    auto& st = tree.state_as<ScrollableState>();
    std::any ref = &st;
    operation.scrollable(ref, id_ ? &*id_ : nullptr, layout.bounds(), layout.child(0).bounds());
    const Layout content(layout.node().children[0], Vector{layout.position().x, layout.position().y - st.offset});
    operation.container(id_ ? &*id_ : nullptr, layout.bounds(),
                        [&](Operation& op) { child_->operate(tree.children[0], content, renderer, op); });
  }
  void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                EventShell& shell, const Rectangle& viewport) override {
    auto& st = tree.state_as<ScrollableState>();
    const Rectangle b = layout.bounds();
    // The thumb is drawn brighter while held or under the pointer: a change
    // of either, after this event, asks for a redraw.
    const bool was_hot = st.thumb_grab || st.thumb_hovered;
    struct Look {
      ScrollableState& st;
      Layout layout;
      Cursor cursor;
      bool was;
      EventShell& shell;
      ~Look() {
        const auto thumb = thumb_bounds(layout, st.offset);
        st.thumb_hovered = thumb && cursor.is_over(*thumb);
        if ((st.thumb_grab || st.thumb_hovered) != was) shell.request_redraw();
      }
    } look{st, layout, cursor, was_hot, shell};
    // The thumb first: a drag in progress owns the pointer.
    if (st.thumb_grab) {
      if (const auto* m = std::get_if<in::CursorMoved>(&event)) {
        const Rectangle r = rail(layout);
        const auto thumb = thumb_bounds(layout, st.offset);
        const float travel = r.height - thumb->height;
        const float t = travel > 0 ? std::clamp((m->y - *st.thumb_grab - r.y) / travel, 0.0f, 1.0f) : 0.0f;
        st.offset = t * max_offset(layout);
        shell.capture_event();
        shell.request_redraw();
        return;
      }
      if (is_left_release(event) || std::holds_alternative<WindowUnfocused>(event)) {
        st.thumb_grab.reset();
        if (is_left_release(event)) shell.capture_event();
        return;
      }
    }
    if (is_left_press(event)) {
      if (auto thumb = thumb_bounds(layout, st.offset); thumb && cursor.position()) {
        const Point p = *cursor.position();
        if (thumb->contains(p)) {
          st.thumb_grab = p.y - thumb->y;
          shell.capture_event();
          return;
        }
        if (rail(layout).contains(p)) {
          // A press on the rail jumps a page toward it.
          st.offset = std::clamp(st.offset + (p.y < thumb->y ? -b.height : b.height), 0.0f, max_offset(layout));
          shell.capture_event();
          shell.request_redraw();
          return;
        }
      }
    }
    // The content in its own unscrolled place and the pointer moved by the
    // offset into it, as it is drawn: both moved would meet the content
    // twice the offset away from where the user sees it.
    const Cursor inner = cursor.is_over(b) ? cursor.translated(Vector{0, st.offset}) : Cursor::unavailable();
    child_->on_event(tree.children[0], event, layout.child(0), inner, renderer, clipboard, shell,
                     Rectangle{b.x, b.y + st.offset, b.width, b.height});
    if (shell.is_event_captured()) return;
    if (const auto w = wheel_delta(event); w && cursor.is_over(b)) {
      const float next = std::clamp(st.offset - w->y_pixels(kLine), 0.0f, max_offset(layout));
      if (next != st.offset) {
        st.offset = next;
        shell.request_redraw();
      }
      shell.capture_event();
    }
  }
  MouseInteraction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                     Renderer& renderer) const override {
    const auto& st = tree.state_as<ScrollableState>();
    if (st.thumb_grab) return MouseInteraction::Grabbing;
    const Rectangle b = layout.bounds();
    if (auto thumb = thumb_bounds(layout, st.offset); thumb && cursor.is_over(rail(layout)))
      return MouseInteraction::Idle;
    const Cursor inner = cursor.is_over(b) ? cursor.translated(Vector{0, st.offset}) : Cursor::unavailable();
    return child_->mouse_interaction(tree.children[0], layout.child(0), inner,
                                     Rectangle{viewport.x, viewport.y + st.offset, viewport.width, viewport.height},
                                     renderer);
  }
  std::unique_ptr<AnyOverlay> open_overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation) override {
    const float offset = tree.state_as<ScrollableState>().offset;
    const Layout content(layout.node().children[0], Vector{layout.position().x, layout.position().y - offset});
    return child_->open_overlay(tree.children[0], content, renderer, translation);
  }

 private:
  static float max_offset(Layout layout) {
    return std::max(0.0f, layout.node().children[0].size().height - layout.bounds().height);
  }
  static Rectangle rail(Layout layout) {
    const Rectangle b = layout.bounds();
    return Rectangle{b.x + b.width - kBarWidth, b.y, kBarWidth, b.height};
  }
  // None when everything fits.
  static std::optional<Rectangle> thumb_bounds(Layout layout, float offset) {
    const float content = layout.node().children[0].size().height;
    const Rectangle r = rail(layout);
    if (content <= r.height || r.height <= 0) return std::nullopt;
    const float h = std::max(20.0f, r.height * r.height / content);
    const float travel = r.height - h;
    const float m = max_offset(layout);
    return Rectangle{r.x, r.y + (m > 0 ? travel * offset / m : 0.0f), r.width, h};
  }

  std::optional<Id> id_;
  Length width_ = Length::fill();
  Length height_ = Length::fill();
};

// ---------------------------------------------------------------- tooltip

struct TooltipState {
  std::optional<Instant> hovered_since;
};

// A text shown below its content, `gap` pixels away, once the pointer has
// rested over the content for `delay`; moved inside the window where it
// would leave it.
class TooltipWidget : public detail::Wrapper {
 public:
  TooltipWidget(AnyElement content, std::string tip) : detail::Wrapper(std::move(content)), tip_(std::move(tip)) {}
  TooltipWidget(TooltipWidget&&) = default;
  TooltipWidget& operator=(TooltipWidget&&) = default;
  ~TooltipWidget() override;
  TooltipWidget&& gap(float g) && { return gap_ = g, std::move(*this); }
  TooltipWidget&& delay(Clock::duration d) && { return delay_ = d, std::move(*this); }
  TooltipWidget&& text_size(float s) && { return text_size_ = s, std::move(*this); }

  Tag tag() const override { return Tag::of<TooltipState>(); }
  std::any state() const override { return TooltipState{}; }
  void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                EventShell& shell, const Rectangle& viewport) override {
    child_->on_event(tree.children[0], event, layout, cursor, renderer, clipboard, shell, viewport);
    auto& s = tree.state_as<TooltipState>();
    if (std::holds_alternative<in::CursorMoved>(event) || std::holds_alternative<in::CursorLeft>(event) ||
        std::holds_alternative<in::ButtonPressed>(event)) {
      const bool over = cursor.is_over(layout.bounds()) && !std::holds_alternative<in::ButtonPressed>(event);
      if (over && !s.hovered_since) {
        s.hovered_since = Clock::now();
        shell.request_redraw_at(*s.hovered_since + delay_);
      } else if (!over && s.hovered_since) {
        s.hovered_since.reset();
        shell.request_redraw();
      }
    }
  }
  std::unique_ptr<AnyOverlay> open_overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation) override {
    if (auto o = child_->open_overlay(tree.children[0], layout, renderer, translation)) return o;
    const auto& s = tree.state_as<TooltipState>();
    if (!s.hovered_since || Clock::now() < *s.hovered_since + delay_) return nullptr;
    const Rectangle b = layout.bounds();
    return std::make_unique<Tip>(tip_, Rectangle{b.x + translation.x, b.y + translation.y, b.width, b.height}, gap_,
                                 text_size_);
  }

 private:
  class Tip : public AnyOverlay {
   public:
    Tip(std::string text, Rectangle anchor, float gap, std::optional<float> size)
        : text_(std::move(text)), anchor_(anchor), gap_(gap), size_(size) {}
    Node layout(Renderer& renderer, Size window) override {
      TextParams p;
      p.size = size_.value_or(renderer.default_text_size());
      const Size t = renderer.text().measure(text_, p);
      const Size s{std::min(t.width + 2 * kPad, window.width), t.height + 2 * kPad};
      // Below the content, left edges aligned; pushed back inside the window
      // on the right and bottom, and never past its left and top.
      float x = std::min(anchor_.x, window.width - s.width);
      float y = anchor_.y + anchor_.height + gap_;
      if (y + s.height > window.height) y = window.height - s.height;
      Node n = Node::leaf(s);
      n.move_to(Point{std::max(0.0f, x), std::max(0.0f, y)});
      return n;
    }
    void draw(Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor) const override {
      const Rectangle b = layout.bounds();
      const auto& e = theme.extended;
      renderer.fill_quad(Quad{b, e.background.strong.color, Border{e.background.weak.color, 1.0f, Radius::all(2)}});
      const Rectangle inner{b.x + kPad, b.y + kPad, b.width - 2 * kPad, b.height - 2 * kPad};
      renderer.fill_text(text_, inner, size_.value_or(renderer.default_text_size()), 1.3f, Font{}, TextAlign::Start,
                         TextAlign::Start, theme.palette.text, b);
    }
    // The tip never takes the pointer: the content below keeps it.
    bool is_over(Layout, Renderer&, Point) const override { return false; }

   private:
    static constexpr float kPad = 4.0f;
    std::string text_;
    Rectangle anchor_;
    float gap_;
    std::optional<float> size_;
  };

  std::string tip_;
  float gap_ = 4.0f;
  Clock::duration delay_ = std::chrono::milliseconds(500);
  std::optional<float> text_size_;
};

template <typename Message>
using Scrollable = ScrollableWidget;
template <typename Message>
using Tooltip = TooltipWidget;

}  // namespace orvane::ui
