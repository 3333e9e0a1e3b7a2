// A built user interface: the root widget of a view, its state tree and its
// layout, updated with events, drawn, laid out again for a new size, run
// over with operations, and turned back into the state cache that the next
// view's tree is built from.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "ui/widget.h"

namespace orvane::ui {

// The widget state kept between two builds of a view.
struct UiCache {
  Tree state;
};

// What an update gives besides the messages: up to date (with the pointer
// feedback, the redraw wanted and whether the layout was redone), or outdated
// (a widget declared the tree stale; the view must be built again).
struct UpdateResult {
  bool outdated = false;
  MouseInteraction interaction = MouseInteraction::None;
  RedrawRequest redraw;
  bool layout_invalidated = false;
};

// The built tree, whatever the message type of its view: compiled once, in
// the toolkit.
class AnyUiTree {
 public:
  static AnyUiTree build(AnyElement root, Size bounds, UiCache cache, Renderer& renderer);

  Size bounds() const { return bounds_; }
  const Node& layout() const { return base_; }

  // Gives every event to the tree in order: first to the open overlay, then,
  // unless the overlay captured it, to the widgets, topmost first. While the
  // pointer is over the overlay, the widgets see it as levitating. `statuses`
  // receives one status per event.
  UpdateResult update(std::span<const Event> events, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                      std::vector<AnyMessage>& messages, std::vector<Status>& statuses);
  // Records the frame: the widgets over the tree's bounds, then the overlay
  // above them. While an overlay wants the pointer, the widgets below draw as
  // if it were absent.
  void draw(Renderer& renderer, const Theme& theme, const Style& style, Cursor cursor);
  // The same tree laid out for a new size; every widget keeps its state.
  AnyUiTree relayout(Size bounds, Renderer& renderer) &&;
  UiCache into_cache() && { return UiCache{std::move(state_)}; }
  // Runs the operation over the widgets, then over the overlay; then every
  // follow-up the operation gives, the same way.
  void operate(Renderer& renderer, Operation& operation);

 private:
  AnyUiTree() = default;
  void layout_base(Renderer& renderer);
  std::unique_ptr<AnyOverlay> make_overlay(Renderer& renderer);
  MouseInteraction interaction(AnyOverlay* overlay, Cursor cursor, Renderer& renderer);
  void run_operation(Renderer& renderer, Operation& operation);

  AnyElement root_;
  Tree state_;
  Node base_;
  Node overlay_node_;
  Size bounds_;
};

// The tree of a view of `Message`s: the erased tree, handing back the
// messages its widgets published in the view's own type.
template <typename Message>
class UiTree {
 public:
  static UiTree build(AnyElement root, Size bounds, UiCache cache, Renderer& renderer) {
    return UiTree(AnyUiTree::build(std::move(root), bounds, std::move(cache), renderer));
  }

  Size bounds() const { return tree_.bounds(); }
  const Node& layout() const { return tree_.layout(); }

  UpdateResult update(std::span<const Event> events, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                      std::vector<Message>& messages, std::vector<Status>& statuses) {
    std::vector<AnyMessage> published;
    UpdateResult result = tree_.update(events, cursor, renderer, clipboard, published, statuses);
    messages.reserve(messages.size() + published.size());
    for (const AnyMessage& m : published) messages.push_back(m.take<Message>());
    return result;
  }
  void draw(Renderer& renderer, const Theme& theme, const Style& style, Cursor cursor) {
    tree_.draw(renderer, theme, style, cursor);
  }
  UiTree relayout(Size bounds, Renderer& renderer) && { return UiTree(std::move(tree_).relayout(bounds, renderer)); }
  UiCache into_cache() && { return std::move(tree_).into_cache(); }
  void operate(Renderer& renderer, Operation& operation) { tree_.operate(renderer, operation); }

 private:
  explicit UiTree(AnyUiTree tree) : tree_(std::move(tree)) {}
  AnyUiTree tree_;
};

}  // namespace orvane::ui
