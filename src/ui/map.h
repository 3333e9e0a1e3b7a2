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

// `content`, publishing f(m) for every message m it publishes (`f` takes
// and gives erased messages; `map` below types it).
class MapWidget : public AnyWidget {
 public:
  using Mapping = std::function<AnyMessage(const AnyMessage&)>;
  MapWidget(AnyElement content, Mapping f)
      : content_(std::move(content)), f_(std::make_shared<const Mapping>(std::move(f))) {}
  ~MapWidget() override;

  LengthSize size() const override;
  LengthSize size_hint() const override;
  // The map itself keeps nothing: the content's own tree stands in its place,
  // so wrapping a subtree in a map (or taking it out) keeps its state.
  Tag tag() const override;
  std::any state() const override;
  std::vector<Tree> children() const override;
  void diff(Tree& tree) const override;
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override;
  void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) override;
  void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                EventShell& shell, const Rectangle& viewport) override;
  MouseInteraction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                     Renderer& renderer) const override;
  std::unique_ptr<AnyOverlay> open_overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation) override;

 private:
  AnyElement content_;
  // Shared with the overlays it opens, which may outlive this widget value
  // within one update.
  std::shared_ptr<const Mapping> f_;
};

namespace detail {
template <typename F>
struct MappedArgument;
template <typename R, typename A>
struct MappedArgument<std::function<R(A)>> {
  using type = std::remove_cvref_t<A>;
};
}  // namespace detail

// Maps an element of messages A (the argument of `f`) into one of messages B.
template <typename B, typename F>
AnyElement map(AnyElement content, F&& f) {
  using A = typename detail::MappedArgument<decltype(std::function{f})>::type;
  std::function<B(A)> typed(std::forward<F>(f));
  return std::make_unique<MapWidget>(std::move(content), [typed = std::move(typed)](const AnyMessage& m) {
    return AnyMessage::of<B>(typed(m.take<A>()));
  });
}

}  // namespace orvane::ui
