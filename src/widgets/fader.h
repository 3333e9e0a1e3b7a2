// The vertical gain fader and the horizontal slider: a track, a fill from the
// bottom (or from the left end or the centre) to a thin handle, drags in
// which the widget's full length covers the whole range, and a double click
// that restores the default. Drawn with quads every frame; nothing cached.
#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <utility>

#include "ui/widget.h"
#include "widgets/common.h"
#include "widgets/leaf.h"
#include "widgets/palette.h"

namespace orvane::widgets {

inline ui::Quad track_quad(const ui::Rectangle& r, ui::Color c) {
  return {r, c, {ui::Color{}, 0.0f, ui::Radius::all(2.0f)}};
}
inline void fill_track(ui::Renderer& renderer, const ui::Rectangle& b) {
  renderer.fill_quad({b, palette::surface, {palette::surface_dark, 1.0f, ui::Radius::all(2.0f)}});
}

// Where a fader of `bounds` with handle thickness `k` draws its handle top.
inline float fader_handle_top(const ui::Rectangle& b, float k, float t) {
  return std::round(b.y + k / 2.0f + (1.0f - t) * (b.height - k - 2.0f));
}
inline float slider_handle_left(const ui::Rectangle& b, float k, float t) {
  return std::round(b.x + k / 2.0f + t * (std::max(b.width - k, 0.0f) - 2.0f));
}

struct FaderState {
  std::optional<Instant> last_click;
  float drag_start = 0.0f;  // the cursor's y (fader) or x (slider) at the press
  float drag_start_value = 0.0f;
  bool dragging = false;
  bool reset_held = false;  // a double click's reset waits for its release
};
struct HorizontalSliderState : FaderState {};

// What the two linear controls share: the value, range, default, step and
// messages, and the drag arithmetic.
class LinearControl : public LeafBase {
 public:
  LinearControl(float value, float min, float max, float default_value, std::function<ui::AnyMessage(float)> on_change)
      : LeafBase(ui::Length::fixed(14.0f), ui::Length::fill()),
        value_(value),
        min_(min),
        max_(max),
        default_(default_value),
        on_change_(std::move(on_change)) {}
  LinearControl(LinearControl&&) = default;
  LinearControl& operator=(LinearControl&&) = default;
  ~LinearControl() override;

 protected:
  struct Press {
    ui::Point at;
    bool twice;  // completes a double click
  };
  // A left press over the control, timed against the one before.
  static std::optional<Press> left_press(FaderState& s, const ui::Event& event, const ui::Rectangle& b,
                                         ui::Cursor cursor) {
    const auto* p = std::get_if<ui::input::ButtonPressed>(&event);
    if (!p || p->button.kind != ui::Button::Kind::Left) return std::nullopt;
    const auto over = cursor.position_over(b);
    if (!over) return std::nullopt;
    const Instant t = now();
    const bool twice = is_double_click(s.last_click, t);
    s.last_click = t;
    return Press{*over, twice};
  }

  float t() const { return unit_position(value_, min_, max_); }
  float dragged(const FaderState& s, float travel, float length) const {
    return snap_value(s.drag_start_value + travel / length * (max_ - min_), min_, max_, step_);
  }
  // The release (or the focus lost before it): ends a drag or a held reset
  // and publishes the release message that closes the gesture.
  void release(FaderState& s, ui::EventShell& shell) {
    if (!s.dragging && !s.reset_held) return;
    s.dragging = false;
    s.reset_held = false;
    if (on_release_) shell.publish(*on_release_);
  }

  float value_, min_, max_, default_;
  std::function<ui::AnyMessage(float)> on_change_;
  std::optional<float> step_;
  std::optional<ui::AnyMessage> on_release_;
  float handle_thickness_ = 2.0f;
};

class FaderWidget : public LinearControl {
  using Base = LinearControl;

 public:
  using Base::Base;
  FaderWidget(FaderWidget&&) = default;
  FaderWidget& operator=(FaderWidget&&) = default;
  ~FaderWidget() override;
  FaderWidget&& step(std::optional<float> s) && { return this->step_ = s, std::move(*this); }
  FaderWidget&& on_release(ui::AnyMessage m) && { return this->on_release_.emplace(std::move(m)), std::move(*this); }
  FaderWidget&& handle_thickness(float k) && { return this->handle_thickness_ = k, std::move(*this); }
  FaderWidget&& size(ui::Length w, ui::Length h) && { return this->width_ = w, this->height_ = h, std::move(*this); }

  ui::Tag tag() const override { return ui::Tag::of<FaderState>(); }
  std::any state() const override { return FaderState{}; }

  void draw(const ui::Tree&, ui::Renderer& renderer, const ui::Theme&, const ui::Style&, ui::Layout layout, ui::Cursor,
            const ui::Rectangle&) const override {
    const ui::Rectangle b = layout.bounds();
    const float k = this->handle_thickness_;
    fill_track(renderer, b);
    const float p = fader_handle_top(b, k, this->t());
    const float f = p + k + 1.0f;
    if (b.y + b.height - f > 0.0f)
      renderer.fill_quad(track_quad({b.x, f, b.width, b.y + b.height - f}, palette::accent));
    renderer.fill_quad(track_quad({b.x, p, b.width, k + 2.0f}, palette::highlight));
  }

  void on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor, ui::Renderer&,
                ui::Clipboard&, ui::EventShell& shell, const ui::Rectangle&) override {
    auto& s = tree.state_as<FaderState>();
    const ui::Rectangle b = layout.bounds();
    if (const auto press = this->left_press(s, event, b, cursor)) {
      s.dragging = true;
      if (press->twice) {
        // The drag goes on from the press before, as if the reset had not been.
        shell.publish(this->on_change_(clamp_value(this->default_, this->min_, this->max_)));
        shell.capture_event();
      } else {
        s.drag_start = press->at.y;
        s.drag_start_value = this->value_;
      }
    } else if (std::holds_alternative<ui::input::CursorMoved>(event)) {
      const auto pos = cursor.position();
      if (!s.dragging || !pos) return;
      shell.publish(this->on_change_(this->dragged(s, s.drag_start - pos->y, std::max(b.height, 1.0f))));
    } else if (ui::ends_left_drag(event)) {
      this->release(s, shell);
    }
  }
};

class HorizontalSliderWidget : public LinearControl {
  using Base = LinearControl;

 public:
  HorizontalSliderWidget(float value, float min, float max, float default_value,
                         std::function<ui::AnyMessage(float)> on_change)
      : Base(value, min, max, default_value, std::move(on_change)) {
    this->width_ = ui::Length::fixed(140.0f);
    this->height_ = ui::Length::fixed(12.0f);
  }
  HorizontalSliderWidget(HorizontalSliderWidget&&) = default;
  HorizontalSliderWidget& operator=(HorizontalSliderWidget&&) = default;
  ~HorizontalSliderWidget() override;
  HorizontalSliderWidget&& step(std::optional<float> s) && { return this->step_ = s, std::move(*this); }
  HorizontalSliderWidget&& on_release(ui::AnyMessage m) && {
    return this->on_release_.emplace(std::move(m)), std::move(*this);
  }
  HorizontalSliderWidget&& size(float w, float h) && {
    return this->width_ = ui::Length::fixed(w), this->height_ = ui::Length::fixed(h), std::move(*this);
  }
  HorizontalSliderWidget&& colors(ui::Color fill, ui::Color handle) && {
    return fill_color_ = fill, handle_color_ = handle, std::move(*this);
  }
  HorizontalSliderWidget&& fill_from_start(bool b) && { return fill_from_start_ = b, std::move(*this); }

  ui::Tag tag() const override { return ui::Tag::of<HorizontalSliderState>(); }
  std::any state() const override { return HorizontalSliderState{}; }

  void draw(const ui::Tree&, ui::Renderer& renderer, const ui::Theme&, const ui::Style&, ui::Layout layout, ui::Cursor,
            const ui::Rectangle&) const override {
    const ui::Rectangle b = layout.bounds();
    const float k = this->handle_thickness_;
    fill_track(renderer, b);
    const float p = slider_handle_left(b, k, this->t());
    const float e = p + k / 2.0f;
    float from = b.x, to = e;
    if (!fill_from_start_) {
      const float c = b.x + b.width / 2.0f;
      from = std::min(c, e);
      to = std::max(c, e);
    }
    const float w = std::max(to - from, 0.0f);
    if (w > 0.0f) renderer.fill_quad(track_quad({from, b.y, w, b.height}, fill_color_));
    renderer.fill_quad(track_quad({p, b.y, k + 2.0f, b.height}, handle_color_));
  }

  void on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor, ui::Renderer&,
                ui::Clipboard&, ui::EventShell& shell, const ui::Rectangle&) override {
    auto& s = tree.state_as<HorizontalSliderState>();
    const ui::Rectangle b = layout.bounds();
    if (const auto press = this->left_press(s, event, b, cursor)) {
      if (press->twice) {
        s.reset_held = true;
        shell.publish(this->on_change_(clamp_value(this->default_, this->min_, this->max_)));
      } else {
        s.dragging = true;
        s.drag_start = press->at.x;
        s.drag_start_value = this->value_;
      }
      shell.capture_event();
    } else if (std::holds_alternative<ui::input::CursorMoved>(event)) {
      const auto pos = cursor.position();
      if (!s.dragging || !pos) return;
      shell.publish(
          this->on_change_(this->dragged(s, pos->x - s.drag_start, std::max(b.width - this->handle_thickness_, 1.0f))));
    } else if (ui::ends_left_drag(event)) {
      this->release(s, shell);
    }
  }

 private:
  ui::Color fill_color_ = palette::accent;
  ui::Color handle_color_ = palette::highlight;
  bool fill_from_start_ = true;
};

// The typed builders of the linear controls.
template <typename Message>
class Fader {
 public:
  using Erased = FaderWidget;
  Fader(float value, float min, float max, float default_value, std::function<Message(float)> on_change)
      : w_(value, min, max, default_value, ui::erase_message(std::move(on_change))) {}
  Fader&& step(std::optional<float> s) && { return std::move(w_).step(s), std::move(*this); }
  Fader&& on_release(Message m) && {
    return std::move(w_).on_release(ui::AnyMessage::of<Message>(std::move(m))), std::move(*this);
  }
  Fader&& handle_thickness(float k) && { return std::move(w_).handle_thickness(k), std::move(*this); }
  Fader&& size(ui::Length w, ui::Length h) && { return std::move(w_).size(w, h), std::move(*this); }
  FaderWidget&& into_erased() && { return std::move(w_); }

 private:
  FaderWidget w_;
};

template <typename Message>
class HorizontalSlider {
 public:
  using Erased = HorizontalSliderWidget;
  HorizontalSlider(float value, float min, float max, float default_value, std::function<Message(float)> on_change)
      : w_(value, min, max, default_value, ui::erase_message(std::move(on_change))) {}
  HorizontalSlider&& step(std::optional<float> s) && { return std::move(w_).step(s), std::move(*this); }
  HorizontalSlider&& on_release(Message m) && {
    return std::move(w_).on_release(ui::AnyMessage::of<Message>(std::move(m))), std::move(*this);
  }
  HorizontalSlider&& size(float w, float h) && { return std::move(w_).size(w, h), std::move(*this); }
  HorizontalSlider&& colors(ui::Color fill, ui::Color handle) && {
    return std::move(w_).colors(fill, handle), std::move(*this);
  }
  HorizontalSlider&& fill_from_start(bool b) && { return std::move(w_).fill_from_start(b), std::move(*this); }
  HorizontalSliderWidget&& into_erased() && { return std::move(w_); }

 private:
  HorizontalSliderWidget w_;
};

}  // namespace orvane::widgets
