#include "window/runtime/shell_handler.h"

#include <utility>

#include "common/framework/log.h"
#include "window/x11/cursor.h"

namespace orvane::window {

ShellWindowHandler::ShellWindowHandler(std::unique_ptr<InstanceTask> instance, StatusCell status,
                                       Sender<ShellEvent> events, Receiver<RuntimeAction> actions,
                                       Receiver<WindowCommand> commands)
    : instance_(std::move(instance)),
      status_(std::move(status)),
      events_(std::move(events)),
      actions_(std::move(actions)),
      commands_(std::move(commands)) {}

void ShellWindowHandler::poll_instance() {
  if (completed_ || !instance_) return;
  completed_ = instance_->poll();
}

bool ShellWindowHandler::wants_frames() const {
  if (closed_ || completed_ || !instance_) return false;
  return instance_->wants_frames();
}

void ShellWindowHandler::watch_actions(const X11Window& window) {
  if (actions_watched_ || !window.wake) return;
  actions_watched_ = true;
  actions_.set_waker(ui::Waker([wake = window.wake] { wake->wake(); }));
}

void ShellWindowHandler::drain_commands(X11Window& window) {
  while (auto command = commands_.try_recv()) apply_window_command(window, *command);
}

EventStatus ShellWindowHandler::on_event(X11Window& window, WindowEvent event) {
  if (closed_) return EventStatus::Ignored;
  watch_actions(window);
  if (is_will_close(event)) {
    closed_ = true;
    events_.send(ShellClose{});
    poll_instance();
    return EventStatus::Ignored;
  }
  events_.send(ShellWindowEvent{std::move(event), true});
  poll_instance();
  const EventStatus status = status_ ? *status_ : EventStatus::Ignored;
  drain_commands(window);
  return status;
}

void ShellWindowHandler::on_frame(X11Window& window) {
  if (closed_) return;
  watch_actions(window);
  events_.send(ShellFrame{});
  poll_instance();
  while (auto action = actions_.try_recv()) events_.send(ShellAction{std::move(*action)});
  events_.send(ShellIdle{});
  poll_instance();
  drain_commands(window);
}

void send_window_command(const Sender<WindowCommand>& commands, WindowCommand command) {
  if (commands.send(std::move(command))) return;
  emit_log(kRuntimeLogTarget, LogLevel::Error,
           "Failed to send command to window: send failed because receiver is gone");
}

void apply_window_command(X11Window& window, const WindowCommand& command) {
  if (std::holds_alternative<CloseCommand>(command)) {
    window.close_requested = true;
  } else if (const auto* r = std::get_if<ResizeCommand>(&command)) {
    resize_window(window, static_cast<double>(r->width), static_cast<double>(r->height));
  } else if (const auto* c = std::get_if<SetCursorCommand>(&command)) {
    set_mouse_cursor(window, c->icon);
  }
  // Focus: the window never takes the keyboard focus on request.
}

}  // namespace orvane::window
