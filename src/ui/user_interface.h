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

template <typename Message>
class UiTree {
 public:
  static UiTree build(Element<Message> root, Size bounds, UiCache cache, Renderer& renderer) {
    UiTree ui;
    ui.root_ = std::move(root);
    ui.state_ = std::move(cache.state);
    diff_tree(ui.state_, *ui.root_);
    ui.bounds_ = bounds;
    ui.layout_base(renderer);
    return ui;
  }

  Size bounds() const { return bounds_; }
  const Node& layout() const { return base_; }

  // Gives every event to the tree in order: first to the open overlay, then,
  // unless the overlay captured it, to the widgets, topmost first. While the
  // pointer is over the overlay, the widgets see it as levitating. `statuses`
  // receives one status per event.
  UpdateResult update(std::span<const Event> events, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                      std::vector<Message>& messages, std::vector<Status>& statuses) {
    statuses.assign(events.size(), Status::Ignored);
    UpdateResult result;
    bool widgets_invalid = false;
    const Rectangle viewport{0, 0, bounds_.width, bounds_.height};
    auto overlay = make_overlay(renderer);
    for (size_t i = 0; i < events.size(); ++i) {
      const Event& event = events[i];
      const EventTimeScope when(event);
      Cursor base_cursor = cursor;
      if (overlay) {
        Shell<Message> shell(messages);
        overlay->update(event, Layout(overlay_node_), cursor, renderer, clipboard, shell);
        result.redraw = result.redraw.earliest(shell.redraw_request());
        widgets_invalid = widgets_invalid || shell.are_widgets_invalid();
        if (shell.is_layout_invalid()) {
          result.layout_invalidated = true;
          overlay_node_ = overlay->layout(renderer, bounds_);
        }
        if (shell.is_event_captured()) {
          statuses[i] = Status::Captured;
          overlay = make_overlay(renderer);
          continue;
        }
        if (auto p = cursor.raw_position(); p && overlay->is_over(Layout(overlay_node_), renderer, *p)) {
          base_cursor = cursor.levitated();
        }
      }
      Shell<Message> shell(messages);
      root_->update(state_, event, Layout(base_), base_cursor, renderer, clipboard, shell, viewport);
      result.redraw = result.redraw.earliest(shell.redraw_request());
      widgets_invalid = widgets_invalid || shell.are_widgets_invalid();
      if (shell.is_layout_invalid()) {
        result.layout_invalidated = true;
        layout_base(renderer);
      }
      if (shell.is_event_captured()) statuses[i] = Status::Captured;
      // The event may have opened or closed an overlay: the next event goes
      // to the overlay as it now is.
      overlay = make_overlay(renderer);
    }
    if (widgets_invalid) {
      result.outdated = true;
      return result;
    }
    result.interaction = interaction(overlay.get(), cursor, renderer);
    return result;
  }

  // Records the frame: the widgets over the tree's bounds, then the overlay
  // above them. While an overlay wants the pointer, the widgets below draw as
  // if it were absent.
  void draw(Renderer& renderer, const Theme& theme, const Style& style, Cursor cursor) {
    const Rectangle viewport{0, 0, bounds_.width, bounds_.height};
    renderer.start_frame(viewport);
    auto overlay = make_overlay(renderer);
    Cursor base_cursor = cursor;
    if (overlay && overlay->mouse_interaction(Layout(overlay_node_), cursor, renderer) != MouseInteraction::None) {
      base_cursor = Cursor::unavailable();
    }
    root_->draw(state_, renderer, theme, style, Layout(base_), base_cursor, viewport);
    if (overlay) {
      renderer.with_layer(viewport, [&] { overlay->draw(renderer, theme, style, Layout(overlay_node_), cursor); });
    }
  }

  // The same tree laid out for a new size; every widget keeps its state.
  UiTree relayout(Size bounds, Renderer& renderer) && {
    bounds_ = bounds;
    layout_base(renderer);
    return std::move(*this);
  }

  UiCache into_cache() && { return UiCache{std::move(state_)}; }

  // Runs the operation over the widgets, then over the overlay; then every
  // follow-up the operation gives, the same way.
  void operate(Renderer& renderer, Operation& operation) {
    run_operation(renderer, operation);
    std::unique_ptr<Operation> next = operation.finish();
    while (next) {
      run_operation(renderer, *next);
      next = next->finish();
    }
  }

 private:
  UiTree() = default;

  void layout_base(Renderer& renderer) {
    Limits limits = Limits::up_to(bounds_);
    base_ = root_->layout(state_, renderer, limits);
  }

  std::unique_ptr<OverlayElement<Message>> make_overlay(Renderer& renderer) {
    auto overlay = root_->overlay(state_, Layout(base_), renderer, Vector{});
    if (overlay) overlay_node_ = overlay->layout(renderer, bounds_);
    return overlay;
  }

  MouseInteraction interaction(OverlayElement<Message>* overlay, Cursor cursor, Renderer& renderer) {
    const Rectangle viewport{0, 0, bounds_.width, bounds_.height};
    Cursor base_cursor = cursor;
    if (overlay) {
      if (auto p = cursor.raw_position(); p && overlay->is_over(Layout(overlay_node_), renderer, *p)) {
        return overlay->mouse_interaction(Layout(overlay_node_), cursor, renderer);
      }
    }
    return root_->mouse_interaction(state_, Layout(base_), base_cursor, viewport, renderer);
  }

  void run_operation(Renderer& renderer, Operation& operation) {
    root_->operate(state_, Layout(base_), renderer, operation);
    if (auto overlay = make_overlay(renderer)) overlay->operate(Layout(overlay_node_), renderer, operation);
  }

  Element<Message> root_;
  Tree state_;
  Node base_;
  Node overlay_node_;
  Size bounds_;
};

}  // namespace orvane::ui
