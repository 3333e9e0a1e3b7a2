// The launch step of a window thread: per plug-in key, what turns the open X
// window and the opener's launch state into the editor's window handler. The
// editors install theirs; until one is installed a key gets an empty editor
// (the window opens and closes, showing nothing).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/base/result.h"
#include "common/framework/window_shell.h"
#include "window/runtime/shell_handler.h"
#include "window/runtime/window_launcher.h"

namespace orvane::window {

struct LaunchState {
  EditorLaunch editor;
  Sender<ShellEvent> event_sender;      // becomes the handler's `events`
  Receiver<ShellEvent> event_receiver;  // the editor's instance task reads it
};

Result<std::unique_ptr<WindowHandler>> launch_window(LaunchState state, X11Window& window);

// The empty editor's handler: a ShellWindowHandler over an instance task that
// takes every event and completes on Close.
std::unique_ptr<WindowHandler> empty_window_handler(LaunchState state);

}  // namespace orvane::window
