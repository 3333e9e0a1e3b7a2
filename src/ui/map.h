// A subtree written for one message type placed in a view of another: every
// message the subtree publishes, from its widgets or from an overlay it opens
// (a pick list's menu, a tooltip, a menu bar's list), goes through a function
// into the outer type. Everything else (layout, drawing, state, operations,
// pointer feedback, redraw and layout requests) passes through unchanged, so
// the subtree behaves exactly as it would at the root of its own view.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ui/widget.h"

namespace orvane::ui {

namespace detail {

// What an inner shell asked for during one event, handed to the outer shell
// with the messages mapped.
template <typename A, typename B, typename F>
void forward_shell(Shell<A>& inner, std::vector<A>& published, Shell<B>& outer, const F& f) {
  for (auto& m : published) outer.publish(f(std::move(m)));
  published.clear();
  if (inner.is_event_captured()) outer.capture_event();
  outer.request(inner.redraw_request());
  if (inner.is_layout_invalid()) outer.invalidate_layout();
  if (inner.are_widgets_invalid()) outer.invalidate_widgets();
}

template <typename A, typename B>
class MappedOverlay : public OverlayElement<B> {
 public:
  MappedOverlay(std::unique_ptr<OverlayElement<A>> inner, std::shared_ptr<const std::function<B(A)>> f)
      : inner_(std::move(inner)), f_(std::move(f)) {}
  Node layout(Renderer& renderer, Size bounds) override { return inner_->layout(renderer, bounds); }
  void draw(Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor) const override {
    inner_->draw(renderer, theme, style, layout, cursor);
  }
  void update(const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
              Shell<B>& shell) override {
    std::vector<A> published;
    Shell<A> inner(published);
    if (shell.is_event_captured()) inner.capture_event();
    inner_->update(event, layout, cursor, renderer, clipboard, inner);
    forward_shell(inner, published, shell, *f_);
  }
  MouseInteraction mouse_interaction(Layout layout, Cursor cursor, Renderer& renderer) const override {
    return inner_->mouse_interaction(layout, cursor, renderer);
  }
  void operate(Layout layout, Renderer& renderer, Operation& operation) override {
    inner_->operate(layout, renderer, operation);
  }
  bool is_over(Layout layout, Renderer& renderer, Point p) const override {
    return inner_->is_over(layout, renderer, p);
  }

 private:
  std::unique_ptr<OverlayElement<A>> inner_;
  std::shared_ptr<const std::function<B(A)>> f_;
};

}  // namespace detail

// `content`, publishing f(m) for every message m it publishes.
template <typename A, typename B>
class Map : public Widget<B> {
 public:
  Map(Element<A> content, std::function<B(A)> f)
      : content_(std::move(content)), f_(std::make_shared<const std::function<B(A)>>(std::move(f))) {}

  LengthSize size() const override { return content_->size(); }
  LengthSize size_hint() const override { return content_->size_hint(); }
  // The map itself keeps nothing: the content's own tree stands in its place,
  // so wrapping a subtree in a map (or taking it out) keeps its state.
  Tag tag() const override { return content_->tag(); }
  std::any state() const override { return content_->state(); }
  std::vector<Tree> children() const override { return content_->children(); }
  void diff(Tree& tree) const override { content_->diff(tree); }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    return content_->layout(tree, renderer, limits);
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    content_->draw(tree, renderer, theme, style, layout, cursor, viewport);
  }
  void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) override {
    content_->operate(tree, layout, renderer, operation);
  }
  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
              Shell<B>& shell, const Rectangle& viewport) override {
    std::vector<A> published;
    Shell<A> inner(published);
    if (shell.is_event_captured()) inner.capture_event();
    content_->update(tree, event, layout, cursor, renderer, clipboard, inner, viewport);
    detail::forward_shell(inner, published, shell, *f_);
  }
  MouseInteraction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                     Renderer& renderer) const override {
    return content_->mouse_interaction(tree, layout, cursor, viewport, renderer);
  }
  std::unique_ptr<OverlayElement<B>> overlay(Tree& tree, Layout layout, Renderer& renderer,
                                             Vector translation) override {
    auto inner = content_->overlay(tree, layout, renderer, translation);
    if (!inner) return nullptr;
    return std::make_unique<detail::MappedOverlay<A, B>>(std::move(inner), f_);
  }

 private:
  Element<A> content_;
  // Shared with the overlays it opens, which may outlive this widget value
  // within one update.
  std::shared_ptr<const std::function<B(A)>> f_;
};

// Maps an element of messages A into one of messages B.
template <typename B, typename A, typename F>
Element<B> map(Element<A> content, F&& f) {
  return std::make_unique<Map<A, B>>(std::move(content), std::function<B(A)>(std::forward<F>(f)));
}

}  // namespace orvane::ui
