// The bridge between a window and the editor runtime: every window event and
// frame tick goes as a ShellEvent into the runtime's instance task, which the
// handler advances by polling it on the window thread; the runtime answers
// with window commands (close, resize, focus, cursor) that the handler carries
// out.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ui/channel.h"
#include "window/runtime/runtime_actions.h"
#include "window/x11/records.h"

namespace orvane::window {

using ui::Receiver;
using ui::Sender;

// The target of the editor runtime's records in the framework log.
inline constexpr std::string_view kRuntimeLogTarget = "orvane_window::runtime";

// Work the runtime's background jobs hand back to the window thread, or a
// request about the window itself that names no editor (the render back
// end's redraw and relayout through its MessageProxy), which the instance
// carries out when `run` is empty.
struct RuntimeAction {
  std::function<void()> run;
  std::optional<WindowAction> window = std::nullopt;
};

struct ShellWindowEvent {
  WindowEvent event;
  bool report_status = true;
};
struct ShellAction {
  RuntimeAction action;
};
struct ShellFrame {};
struct ShellIdle {};
struct ShellClose {};
using ShellEvent = std::variant<ShellWindowEvent, ShellAction, ShellFrame, ShellIdle, ShellClose>;

struct CloseCommand {};
struct ResizeCommand {
  float width = 0.0f;  // logical pixels
  float height = 0.0f;
};
struct FocusCommand {};
struct SetCursorCommand {
  MouseCursor icon = MouseCursor::Default;
};
using WindowCommand = std::variant<CloseCommand, ResizeCommand, FocusCommand, SetCursorCommand>;

// The runtime's instance task, advanced only by the handler's polls. poll
// returns true once the task has completed; it is never polled after that.
class InstanceTask {
 public:
  virtual ~InstanceTask() = default;
  virtual bool poll() = 0;
  // Whether the task has work for the next frame (something to draw, queued
  // input or messages, a redraw due, values that moved lately); without, the
  // window may sleep until something arrives.
  virtual bool wants_frames() const { return true; }
};

using StatusCell = std::shared_ptr<EventStatus>;

class ShellWindowHandler final : public WindowHandler {
 public:
  ShellWindowHandler(std::unique_ptr<InstanceTask> instance, StatusCell status, Sender<ShellEvent> events,
                     Receiver<RuntimeAction> actions, Receiver<WindowCommand> commands);

  void on_frame(X11Window& window) override;
  EventStatus on_event(X11Window& window, WindowEvent event) override;
  bool wants_frames() const override;

  bool closed() const { return closed_; }

 private:
  void poll_instance();
  // The runtime's background results wake the window's loop (once, on the
  // first call that sees the window).
  void watch_actions(const X11Window& window);
  void drain_commands(X11Window& window);

  std::unique_ptr<InstanceTask> instance_;
  StatusCell status_;
  Sender<ShellEvent> events_;
  Receiver<RuntimeAction> actions_;
  Receiver<WindowCommand> commands_;
  bool closed_ = false;
  bool completed_ = false;
  bool actions_watched_ = false;
};

// The runtime's side of the command channel: a command to a closed window is
// dropped and logged.
void send_window_command(const Sender<WindowCommand>& commands, WindowCommand command);

// Carries one command out on the window (window thread).
void apply_window_command(X11Window& window, const WindowCommand& command);

// Asks the X server for a new size; the window's info changes when the
// server's ConfigureNotify arrives.
void resize_window(X11Window& window, double logical_width, double logical_height);

}  // namespace orvane::window
