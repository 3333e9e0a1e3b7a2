// The layout widgets: row, column, wrapping row, container and space, and the
// plain text they are tested with. Children draw in order; events go to the
// topmost child first (the last drawn) and stop at the first that captures.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ui/widget.h"

namespace orvane::ui {

namespace detail {

class MultiChildBase : public AnyWidget {
 public:
  MultiChildBase() = default;
  MultiChildBase(MultiChildBase&&) = default;
  MultiChildBase& operator=(MultiChildBase&&) = default;
  ~MultiChildBase() override;
  std::vector<Tree> children() const override {
    std::vector<Tree> out;
    out.reserve(children_.size());
    for (const auto& c : children_) out.push_back(make_tree(*c));
    return out;
  }
  void diff(Tree& tree) const override { diff_children(tree, children_); }

  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    for (size_t i = 0; i < children_.size(); ++i) {
      const Layout l = layout.child(i);
      if (!l.bounds().intersects(viewport) && l.bounds().width > 0 && l.bounds().height > 0) continue;
      children_[i]->draw(tree.children[i], renderer, theme, style, l, cursor, viewport);
    }
  }
  void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) override {
    operation.container(nullptr, layout.bounds(), [&](Operation& op) {
      for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->operate(tree.children[i], layout.child(i), renderer, op);
    });
  }
  void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                EventShell& shell, const Rectangle& viewport) override {
    for (size_t i = children_.size(); i-- > 0;) {
      children_[i]->on_event(tree.children[i], event, layout.child(i), cursor, renderer, clipboard, shell, viewport);
      if (shell.is_event_captured()) return;
    }
  }
  MouseInteraction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                     Renderer& renderer) const override {
    for (size_t i = children_.size(); i-- > 0;) {
      const auto m = children_[i]->mouse_interaction(tree.children[i], layout.child(i), cursor, viewport, renderer);
      if (m != MouseInteraction::None) return m;
    }
    return MouseInteraction::None;
  }
  std::unique_ptr<AnyOverlay> open_overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation) override {
    for (size_t i = children_.size(); i-- > 0;) {
      if (auto o = children_[i]->open_overlay(tree.children[i], layout.child(i), renderer, translation)) return o;
    }
    return nullptr;
  }

 protected:
  std::vector<FlexChild> flex_children(Tree& tree, Renderer& renderer) {
    std::vector<FlexChild> out;
    out.reserve(children_.size());
    for (size_t i = 0; i < children_.size(); ++i) {
      AnyWidget* w = children_[i].get();
      Tree* t = &tree.children[i];
      out.push_back(FlexChild{w->size(), [w, t, &renderer](const Limits& l) { return w->layout(*t, renderer, l); }});
    }
    return out;
  }

  std::vector<AnyElement> children_;
};

// The name a widget of one view's message type derives from.
template <typename Message>
using MultiChild = MultiChildBase;

}  // namespace detail

// Children side by side (Row) or one under another (Column).
template <Axis kAxis>
class FlexWidget : public detail::MultiChildBase {
 public:
  FlexWidget() = default;
  explicit FlexWidget(std::vector<AnyElement> children) { this->children_ = std::move(children); }

  FlexWidget&& push(AnyElement child) && {
    this->children_.push_back(std::move(child));
    return std::move(*this);
  }
  FlexWidget&& spacing(float s) && { return spacing_ = s, std::move(*this); }
  FlexWidget&& padding(Padding p) && { return padding_ = p, std::move(*this); }
  FlexWidget&& width(Length l) && { return width_ = l, std::move(*this); }
  FlexWidget&& height(Length l) && { return height_ = l, std::move(*this); }
  FlexWidget&& align_items(Alignment a) && { return align_ = a, std::move(*this); }

  LengthSize size() const override { return {width_, height_}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    auto children = this->flex_children(tree, renderer);
    return flex(kAxis, limits, width_, height_, padding_, spacing_, align_, children);
  }

 private:
  float spacing_ = 0.0f;
  Padding padding_;
  Length width_ = Length::shrink();
  Length height_ = Length::shrink();
  Alignment align_ = Alignment::Start;
};

// Compiled once, in the toolkit.
extern template class FlexWidget<Axis::Horizontal>;
extern template class FlexWidget<Axis::Vertical>;
template <typename Message>
using Row = FlexWidget<Axis::Horizontal>;
template <typename Message>
using Column = FlexWidget<Axis::Vertical>;

// Children in lines that wrap at the available width.
class WrapRowWidget : public detail::MultiChildBase {
 public:
  explicit WrapRowWidget(std::vector<AnyElement> children) { this->children_ = std::move(children); }
  WrapRowWidget(WrapRowWidget&&) = default;
  WrapRowWidget& operator=(WrapRowWidget&&) = default;
  ~WrapRowWidget() override;
  WrapRowWidget&& spacing(float s) && { return spacing_ = s, std::move(*this); }
  WrapRowWidget&& line_spacing(float s) && { return line_spacing_ = s, std::move(*this); }
  WrapRowWidget&& padding(Padding p) && { return padding_ = p, std::move(*this); }
  WrapRowWidget&& width(Length l) && { return width_ = l, std::move(*this); }

  LengthSize size() const override { return {width_, Length::shrink()}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    auto children = this->flex_children(tree, renderer);
    return wrapping_row(limits, width_, Length::shrink(), padding_, spacing_, line_spacing_, children);
  }

 private:
  float spacing_ = 0.0f;
  float line_spacing_ = 0.0f;
  Padding padding_;
  Length width_ = Length::shrink();
};

// Empty space of the given lengths.
class SpaceWidget : public AnyWidget {
 public:
  SpaceWidget(Length width, Length height) : width_(width), height_(height) {}
  SpaceWidget(SpaceWidget&&) = default;
  SpaceWidget& operator=(SpaceWidget&&) = default;
  ~SpaceWidget() override;
  LengthSize size() const override { return {width_, height_}; }
  Node layout(Tree&, Renderer&, const Limits& limits) override { return atomic(limits, width_, height_); }
  void draw(const Tree&, Renderer&, const Theme&, const Style&, Layout, Cursor, const Rectangle&) const override {}

 private:
  Length width_, height_;
};

struct ContainerStyle {
  Color background = Color::transparent();
  Border border;
  std::optional<Color> text_color;
  bool operator==(const ContainerStyle&) const = default;
};

// One child inside a padding, aligned in the container's space, over an
// optional background and border.
class ContainerWidget : public AnyWidget {
 public:
  explicit ContainerWidget(AnyElement child) : child_(std::move(child)) {}
  ContainerWidget(ContainerWidget&&) = default;
  ContainerWidget& operator=(ContainerWidget&&) = default;
  ~ContainerWidget() override;

  ContainerWidget&& padding(Padding p) && { return padding_ = p, std::move(*this); }
  ContainerWidget&& width(Length l) && { return width_ = l, std::move(*this); }
  ContainerWidget&& height(Length l) && { return height_ = l, std::move(*this); }
  ContainerWidget&& max_width(float w) && { return max_width_ = w, std::move(*this); }
  ContainerWidget&& max_height(float h) && { return max_height_ = h, std::move(*this); }
  ContainerWidget&& align_x(Alignment a) && { return align_x_ = a, std::move(*this); }
  ContainerWidget&& align_y(Alignment a) && { return align_y_ = a, std::move(*this); }
  ContainerWidget&& center() && { return align_x_ = align_y_ = Alignment::Center, std::move(*this); }
  ContainerWidget&& style(ContainerStyle s) && { return style_ = s, std::move(*this); }

  LengthSize size() const override { return {width_, height_}; }
  std::vector<Tree> children() const override {
    std::vector<Tree> out;
    out.push_back(make_tree(*child_));
    return out;
  }
  void diff(Tree& tree) const override {
    if (tree.children.size() != 1) {
      tree.children = children();
    } else {
      diff_tree(tree.children[0], *child_);
    }
  }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    return container(limits, width_, height_, max_width_, max_height_, padding_, align_x_, align_y_,
                     [&](const Limits& l) { return child_->layout(tree.children[0], renderer, l); });
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    if (style_.background.a > 0.0f || style_.border.width > 0.0f) {
      renderer.fill_quad(Quad{layout.bounds(), style_.background, style_.border});
    }
    const Style inner{style_.text_color.value_or(style.text_color)};
    child_->draw(tree.children[0], renderer, theme, inner, layout.child(0), cursor, viewport);
  }
  void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) override {
    operation.container(nullptr, layout.bounds(),
                        [&](Operation& op) { child_->operate(tree.children[0], layout.child(0), renderer, op); });
  }
  void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                EventShell& shell, const Rectangle& viewport) override {
    child_->on_event(tree.children[0], event, layout.child(0), cursor, renderer, clipboard, shell, viewport);
  }
  MouseInteraction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                     Renderer& renderer) const override {
    return child_->mouse_interaction(tree.children[0], layout.child(0), cursor, viewport, renderer);
  }
  std::unique_ptr<AnyOverlay> open_overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation) override {
    return child_->open_overlay(tree.children[0], layout.child(0), renderer, translation);
  }

 private:
  AnyElement child_;
  Padding padding_;
  Length width_ = Length::shrink();
  Length height_ = Length::shrink();
  float max_width_ = kInfinity;
  float max_height_ = kInfinity;
  Alignment align_x_ = Alignment::Start;
  Alignment align_y_ = Alignment::Start;
  ContainerStyle style_;
};

// A text in one font, size and colour, wrapped at the width it is given.
class TextWidget : public AnyWidget {
 public:
  explicit TextWidget(std::string content) : content_(std::move(content)) {}
  TextWidget(TextWidget&&) = default;
  TextWidget& operator=(TextWidget&&) = default;
  ~TextWidget() override;
  TextWidget&& size(float s) && { return size_ = s, std::move(*this); }
  TextWidget&& line_height(float f) && { return line_height_ = f, std::move(*this); }
  TextWidget&& font(Font f) && { return font_ = f, std::move(*this); }
  TextWidget&& color(Color c) && { return color_ = c, std::move(*this); }
  TextWidget&& width(Length l) && { return width_ = l, std::move(*this); }
  TextWidget&& height(Length l) && { return height_ = l, std::move(*this); }
  TextWidget&& align_x(TextAlign a) && { return align_x_ = a, std::move(*this); }
  TextWidget&& align_y(TextAlign a) && { return align_y_ = a, std::move(*this); }

  LengthSize size() const override { return {width_, height_}; }
  Node layout(Tree&, Renderer& renderer, const Limits& limits) override {
    const Limits l = limits.width(width_).height(height_);
    TextParams p = params(renderer, l.max.width);
    return Node::leaf(l.resolve(width_, height_, renderer.text().measure(content_, p)));
  }
  void draw(const Tree&, Renderer& renderer, const Theme&, const Style& style, Layout layout, Cursor,
            const Rectangle& viewport) const override {
    const Rectangle b = layout.bounds();
    const float size = size_.value_or(renderer.default_text_size());
    renderer.fill_text(content_, b, size, line_height_, font_, align_x_, align_y_, color_.value_or(style.text_color),
                       b.expanded(size * 0.25f).intersection(viewport));
  }

 private:
  TextParams params(Renderer& renderer, float wrap) const {
    TextParams p;
    p.size = size_.value_or(renderer.default_text_size());
    p.line_height = line_height_;
    p.font = font_;
    p.wrap_width = wrap;
    p.align = align_x_;
    return p;
  }

  std::string content_;
  std::optional<float> size_;
  float line_height_ = 1.3f;
  Font font_;
  std::optional<Color> color_;
  Length width_ = Length::shrink();
  Length height_ = Length::shrink();
  TextAlign align_x_ = TextAlign::Start;
  TextAlign align_y_ = TextAlign::Start;
};

// The names views use, with the view's message type (these widgets publish
// nothing, so the type is only the view's own record).
template <typename Message>
using WrapRow = WrapRowWidget;
template <typename Message>
using Space = SpaceWidget;
template <typename Message>
using Container = ContainerWidget;
template <typename Message>
using Text = TextWidget;

// A typed builder of a widget that publishes messages holds the erased widget
// and gives it up here (`Erased`, `into_erased`).
template <typename W>
concept TypedBuilder = requires {
  typename std::remove_cvref_t<W>::Erased;
};

// Moves a widget value into an element.
template <typename W>
auto element(W&& w) {
  if constexpr (TypedBuilder<W>) {
    using E = typename std::remove_cvref_t<W>::Erased;
    return std::unique_ptr<E>(new E(std::move(w).into_erased()));
  } else {
    return std::unique_ptr<std::remove_cvref_t<W>>(new std::remove_cvref_t<W>(std::forward<W>(w)));
  }
}

}  // namespace orvane::ui
