// Carries out one request of an editor's task on the window thread: window
// requests, the clipboard, the system's light-or-dark preference and a rebuild
// of the widget tree. Each call handles one request and keeps nothing; what it
// changes lives in the editor's instance, which lends it the fields it needs.
//
// Ten window requests are served; every other one is refused with one warning
// naming it, and its reply, if it has one, is closed unanswered. Nothing here
// waits: replies go out on one-shot channels, commands on the window's
// command channel, which the window handler carries out after the poll.
#pragma once

#include <functional>
#include <optional>

#include "ui/subscription.h"
#include "ui/user_interface.h"
#include "window/runtime/runtime_actions.h"
#include "window/runtime/shell_handler.h"
#include "window/runtime/window_state.h"

namespace orvane::window {

// What the runner reads and changes of one editor instance.
struct RunnerContext {
  std::optional<ui::AnyUiTree>& ui;
  ui::Renderer& renderer;
  ui::Clipboard* clipboard;  // null: no clipboard access
  const Sender<WindowCommand>& commands;
  bool& redraw_requested;
  ui::Size logical_size;
  float window_scale;  // as the window shell last reported it
  uint64_t window_id;
  const ui::RawWindowHandles& raw_handles;
  WindowSync& sync;
  const ui::Theme& theme;
  ui::Tracker<ui::AnyMessage>* tracker;  // null: no subscription hears theme changes
};

void run_window_action(WindowAction action, RunnerContext& cx);

// Carries out `request`; `view` gives the root of a new widget tree from the
// editor's state (a rebuild calls it).
void run_runtime_request(RuntimeRequest request, RunnerContext& cx, const std::function<ui::AnyElement()>& view);

// Whether an action is a window request, which a redraw leaves for the next
// tick: it may close or resize the window being drawn.
bool is_deferred_in_redraw(const ui::Action<ui::AnyMessage>& action);

}  // namespace orvane::window
