#include "ui/user_interface.h"

namespace orvane::ui {

AnyUiTree AnyUiTree::build(AnyElement root, Size bounds, UiCache cache, Renderer& renderer) {
  AnyUiTree ui;
  ui.root_ = std::move(root);
  ui.state_ = std::move(cache.state);
  diff_tree(ui.state_, *ui.root_);
  ui.bounds_ = bounds;
  ui.layout_base(renderer);
  return ui;
}

UpdateResult AnyUiTree::update(std::span<const Event> events, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                               std::vector<AnyMessage>& messages, std::vector<Status>& statuses) {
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
      EventShell shell(messages);
      overlay->on_event(event, Layout(overlay_node_), cursor, renderer, clipboard, shell);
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
    EventShell shell(messages);
    root_->on_event(state_, event, Layout(base_), base_cursor, renderer, clipboard, shell, viewport);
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

void AnyUiTree::draw(Renderer& renderer, const Theme& theme, const Style& style, Cursor cursor) {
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

AnyUiTree AnyUiTree::relayout(Size bounds, Renderer& renderer) && {
  bounds_ = bounds;
  layout_base(renderer);
  return std::move(*this);
}

void AnyUiTree::operate(Renderer& renderer, Operation& operation) {
  run_operation(renderer, operation);
  std::unique_ptr<Operation> next = operation.finish();
  while (next) {
    run_operation(renderer, *next);
    next = next->finish();
  }
}

void AnyUiTree::layout_base(Renderer& renderer) {
  Limits limits = Limits::up_to(bounds_);
  base_ = root_->layout(state_, renderer, limits);
}

std::unique_ptr<AnyOverlay> AnyUiTree::make_overlay(Renderer& renderer) {
  auto overlay = root_->open_overlay(state_, Layout(base_), renderer, Vector{});
  if (overlay) overlay_node_ = overlay->layout(renderer, bounds_);
  return overlay;
}

MouseInteraction AnyUiTree::interaction(AnyOverlay* overlay, Cursor cursor, Renderer& renderer) {
  const Rectangle viewport{0, 0, bounds_.width, bounds_.height};
  Cursor base_cursor = cursor;
  if (overlay) {
    if (auto p = cursor.raw_position(); p && overlay->is_over(Layout(overlay_node_), renderer, *p)) {
      return overlay->mouse_interaction(Layout(overlay_node_), cursor, renderer);
    }
  }
  return root_->mouse_interaction(state_, Layout(base_), base_cursor, viewport, renderer);
}

void AnyUiTree::run_operation(Renderer& renderer, Operation& operation) {
  root_->operate(state_, Layout(base_), renderer, operation);
  if (auto overlay = make_overlay(renderer)) overlay->operate(Layout(overlay_node_), renderer, operation);
}

}  // namespace orvane::ui
