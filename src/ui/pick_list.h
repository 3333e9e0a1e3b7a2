// A pick list: a field showing the selection (or a placeholder) that opens a
// menu of typed options over everything else. The menu scrolls when its
// options do not fit the window, and may be wider than the field (as wide as
// its widest option). The selection may be a value outside the options.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/controls.h"

namespace orvane::ui {

struct PickListState {
  bool open = false;
  float menu_offset = 0.0f;  // how far the menu is scrolled
  std::optional<size_t> hovered;
  bool field_hovered = false;
};

// The field and its menu over the options' labels; the typed builder below
// gives the labels, where the selection is among them, and the message of
// each option.
class PickListWidget : public AnyWidget {
 public:
  PickListWidget(std::vector<std::string> labels, std::optional<std::string> selected_label,
                 std::optional<size_t> selected_index, std::function<AnyMessage(size_t)> on_select)
      : labels_(std::move(labels)),
        selected_label_(std::move(selected_label)),
        selected_index_(selected_index),
        on_select_(std::move(on_select)) {}
  PickListWidget(PickListWidget&&) = default;
  PickListWidget& operator=(PickListWidget&&) = default;
  ~PickListWidget() override;
  PickListWidget&& placeholder(std::string p) && { return placeholder_ = std::move(p), std::move(*this); }
  // Fixed or Shrink (as wide as the widest option); Fill takes the room given.
  PickListWidget&& width(Length l) && { return width_ = l, std::move(*this); }
  PickListWidget&& padding(Padding p) && { return padding_ = p, std::move(*this); }
  PickListWidget&& text_size(float s) && { return text_size_ = s, std::move(*this); }
  PickListWidget&& line_height(float f) && { return line_height_ = f, std::move(*this); }

  LengthSize size() const override { return {width_, Length::shrink()}; }
  Tag tag() const override { return Tag::of<PickListState>(); }
  std::any state() const override { return PickListState{}; }
  Node layout(Tree&, Renderer& renderer, const Limits& limits) override {
    const float h = row_height(renderer);
    float natural = 0.0f;
    if (width_.kind == Length::Kind::Shrink)
      natural = widest(renderer) + padding_.horizontal() + handle_width(renderer);
    return atomic(limits, width_, Length::fixed(h), Size{natural, h});
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    const auto& s = tree.state_as<PickListState>();
    const auto& e = theme.extended;
    const Rectangle b = layout.bounds();
    const bool hot = s.open || cursor.is_over(b);
    renderer.fill_quad(Quad{b, e.background.weak.color,
                            Border{hot ? e.primary.strong.color : e.background.strong.color, 1.0f, Radius::all(2)}});
    const Rectangle text = b.shrunk(padding_);
    const Rectangle clip = text.intersection(viewport);
    const float size = text_size(renderer);
    if (selected_label_) {
      renderer.fill_text(*selected_label_, text, size, line_height_, Font{}, TextAlign::Start, TextAlign::Center,
                         theme.palette.text, clip);
    } else {
      renderer.fill_text(placeholder_, text, size, line_height_, Font{}, TextAlign::Start, TextAlign::Center,
                         e.placeholder, clip);
    }
    // The handle: a small downward triangle drawn as a path.
    const float hw = handle_width(renderer);
    const float cx = text.x + text.width - hw / 2, cy = text.y + text.height / 2;
    renderer.draw_geometry(mark_geometry(Mark::DownTriangle, hw, theme.palette.text), Point{cx - hw / 2, cy - hw / 2});
  }
  void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer&, Clipboard&, EventShell& shell,
                const Rectangle&) override {
    auto& s = tree.state_as<PickListState>();
    // The field's border follows the pointer while the menu is closed.
    if (hover_changed(s.field_hovered, cursor, layout.bounds()) && !s.open) shell.request_redraw();
    if (is_left_press(event) && cursor.is_over(layout.bounds())) {
      s.open = !s.open;
      s.hovered.reset();
      s.menu_offset = -1.0f;  // placed at the selection when the menu is laid out
      shell.capture_event();
      shell.request_redraw();
    }
  }
  MouseInteraction mouse_interaction(const Tree&, Layout layout, Cursor cursor, const Rectangle&,
                                     Renderer&) const override {
    return cursor.is_over(layout.bounds()) ? MouseInteraction::Pointer : MouseInteraction::None;
  }
  std::unique_ptr<AnyOverlay> open_overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation) override {
    auto& s = tree.state_as<PickListState>();
    if (!s.open) return nullptr;
    const Rectangle b = layout.bounds();
    return std::make_unique<Menu>(*this, s, Rectangle{b.x + translation.x, b.y + translation.y, b.width, b.height},
                                  renderer);
  }

 private:
  class Menu : public AnyOverlay {
   public:
    Menu(PickListWidget& list, PickListState& state, Rectangle field, Renderer& renderer)
        : list_(list), state_(state), field_(field), row_(list.row_height(renderer)) {}
    Node layout(Renderer& renderer, Size window) override {
      const float w = std::max(field_.width, list_.widest(renderer) + list_.padding_.horizontal() + kBar);
      const float content = row_ * static_cast<float>(list_.labels_.size());
      const float below = window.height - (field_.y + field_.height);
      const float above = field_.y;
      // Whole rows, clear of the window's edge: no row is cut off there.
      const auto fit = [&](float space) {
        const float rows = std::floor(std::max(0.0f, space - kEdgeMargin) / row_);
        return std::min(content, std::max(std::min(content, row_), rows * row_));
      };
      float h, y;
      if (content <= below || below >= above) {
        h = fit(below);
        y = field_.y + field_.height;
      } else {
        h = fit(above);
        y = field_.y - h;
      }
      content_ = content;
      height_ = h;
      if (state_.menu_offset < 0.0f) {
        // Opened: the selected option in view.
        float want = 0.0f;
        if (auto i = list_.selected_index_) want = row_ * static_cast<float>(*i) - h / 2 + row_ / 2;
        // On a row's edge, so the menu's first and last rows are whole.
        state_.menu_offset = std::round(want / row_) * row_;
      }
      state_.menu_offset = std::clamp(state_.menu_offset, 0.0f, std::max(0.0f, content - h));
      Node n = Node::leaf(Size{std::min(w, window.width), h});
      n.move_to(Point{std::max(0.0f, std::min(field_.x, window.width - w)), y});
      return n;
    }
    void draw(Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor) const override {
      const Rectangle b = layout.bounds();
      const auto& e = theme.extended;
      renderer.fill_quad(Quad{b, e.background.base.color, Border{e.background.strong.color, 1.0f, {}}});
      renderer.with_layer(b, [&] {
        const size_t first = static_cast<size_t>(state_.menu_offset / row_);
        for (size_t i = first; i < list_.labels_.size(); ++i) {
          const float y = b.y + row_ * static_cast<float>(i) - state_.menu_offset;
          if (y > b.y + b.height) break;
          const Rectangle r{b.x, y, b.width, row_};
          const bool hot = state_.hovered == i;
          if (hot) renderer.fill_quad(Quad{r, e.primary.base.color, {}});
          renderer.fill_text(list_.labels_[i], r.shrunk(list_.padding_), list_.text_size(renderer), list_.line_height_,
                             Font{}, TextAlign::Start, TextAlign::Center,
                             hot ? e.primary.base.text : theme.palette.text, r.intersection(b));
        }
      });
      if (content_ > height_) {
        const float th = std::max(20.0f, height_ * height_ / content_);
        const float ty = b.y + (height_ - th) * state_.menu_offset / (content_ - height_);
        renderer.fill_quad(Quad{Rectangle{b.x + b.width - kBar, ty, kBar, th}, e.secondary.base.color,
                                Border{{}, 0, Radius::all(kBar / 2)}});
      }
    }
    void on_event(const Event& event, Layout layout, Cursor cursor, Renderer&, Clipboard&, EventShell& shell) override {
      const Rectangle b = layout.bounds();
      const auto p = cursor.raw_position();
      const bool over = p && b.contains(*p);
      if (const auto w = wheel_delta(event)) {
        if (!over) return;
        state_.menu_offset =
            std::clamp(state_.menu_offset - w->y_pixels(row_ * 3), 0.0f, std::max(0.0f, content_ - height_));
        state_.hovered = index_at(b, *p);
        shell.invalidate_layout();
        shell.request_redraw();
        shell.capture_event();
      } else if (std::holds_alternative<in::CursorMoved>(event)) {
        const auto h = over ? index_at(b, *p) : std::nullopt;
        if (h != state_.hovered) {
          state_.hovered = h;
          shell.request_redraw();
        }
      } else if (is_left_press(event) || std::holds_alternative<in::ButtonPressed>(event)) {
        // A press anywhere closes the menu; on an option it chooses it. The
        // press is the menu's either way: it does not reach what is below.
        if (over && is_left_press(event)) {
          if (auto i = index_at(b, *p)) shell.publish(list_.on_select_(*i));
        }
        if (over || !list_field_has(*p)) {
          state_.open = false;
          shell.capture_event();
          shell.request_redraw();
        }
      }
    }
    MouseInteraction mouse_interaction(Layout layout, Cursor cursor, Renderer&) const override {
      const auto p = cursor.raw_position();
      return p && layout.bounds().contains(*p) ? MouseInteraction::Pointer : MouseInteraction::None;
    }

   private:
    static constexpr float kBar = 6.0f;
    static constexpr float kEdgeMargin = 4.0f;
    std::optional<size_t> index_at(const Rectangle& b, Point p) const {
      const float y = p.y - b.y + state_.menu_offset;
      if (y < 0) return std::nullopt;
      const auto i = static_cast<size_t>(y / row_);
      if (i >= list_.labels_.size()) return std::nullopt;
      return i;
    }
    // A press on the field itself is left to the field, which closes the menu.
    bool list_field_has(Point p) const { return field_.contains(p); }

    PickListWidget& list_;
    PickListState& state_;
    Rectangle field_;
    float row_;
    float content_ = 0.0f;
    float height_ = 0.0f;
  };

  float text_size(Renderer& r) const { return text_size_.value_or(r.default_text_size()); }
  float row_height(Renderer& r) const { return text_size(r) * line_height_ + padding_.vertical(); }
  float handle_width(Renderer& r) const { return text_size(r) * 0.8f; }
  float widest(Renderer& r) const {
    TextParams p;
    p.size = text_size(r);
    p.line_height = line_height_;
    float w = r.text().measure(placeholder_, p).width;
    for (const auto& l : labels_) w = std::max(w, r.text().measure(l, p).width);
    return w;
  }

  std::vector<std::string> labels_;
  std::optional<std::string> selected_label_;  // shown in the field, among the options or not
  std::optional<size_t> selected_index_;       // where the selection is among the options
  std::function<AnyMessage(size_t)> on_select_;
  std::string placeholder_;
  Length width_ = Length::shrink();
  Padding padding_{5, 10, 5, 10};
  std::optional<float> text_size_;
  float line_height_ = 1.3f;
};

// The typed builder of a pick list of options of type T: each option is
// shown by `label`, and choosing it publishes `on_select(option)`.
template <typename Message, typename T>
class PickList {
 public:
  using Erased = PickListWidget;
  PickList(std::vector<T> options, std::optional<T> selected, std::function<Message(T)> on_select,
           std::function<std::string(const T&)> label)
      : w_(make(std::move(options), selected, std::move(on_select), label)) {}
  PickList&& placeholder(std::string p) && { return std::move(w_).placeholder(std::move(p)), std::move(*this); }
  PickList&& width(Length l) && { return std::move(w_).width(l), std::move(*this); }
  PickList&& padding(Padding p) && { return std::move(w_).padding(p), std::move(*this); }
  PickList&& text_size(float s) && { return std::move(w_).text_size(s), std::move(*this); }
  PickList&& line_height(float f) && { return std::move(w_).line_height(f), std::move(*this); }
  PickListWidget&& into_erased() && { return std::move(w_); }

 private:
  static PickListWidget make(std::vector<T> options, const std::optional<T>& selected,
                             std::function<Message(T)> on_select, const std::function<std::string(const T&)>& label) {
    std::vector<std::string> labels;
    labels.reserve(options.size());
    std::optional<size_t> index;
    for (size_t i = 0; i < options.size(); ++i) {
      labels.push_back(label(options[i]));
      if (!index && selected && options[i] == *selected) index = i;
    }
    std::optional<std::string> shown;
    if (selected) shown = label(*selected);
    return PickListWidget(std::move(labels), std::move(shown), index,
                          [options = std::move(options), on_select = std::move(on_select)](size_t i) {
                            return AnyMessage::of<Message>(on_select(options[i]));
                          });
  }
  PickListWidget w_;
};

// A pick list of texts.
template <typename Message>
PickList<Message, std::string> pick_list(std::vector<std::string> options, std::optional<std::string> selected,
                                         std::function<Message(std::string)> on_select) {
  return PickList<Message, std::string>(std::move(options), std::move(selected), std::move(on_select),
                                        [](const std::string& s) { return s; });
}

}  // namespace orvane::ui
