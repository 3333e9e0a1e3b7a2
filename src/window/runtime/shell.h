// The window shell as the framework sees it: editors opened in X11 windows,
// embedded (set_parent) and floating (show), each running the editor its
// plug-in key's launcher makes (window/runtime/launcher.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "common/base/result.h"
#include "common/framework/window_shell.h"
#include "window/x11/window.h"

namespace orvane::window {

// What an X11 window is opened with to run the editor `launch` names: the
// launcher table's editor, its event channel kept open while the instance
// holds the window.
WindowOpening editor_window_opening(EditorLaunch launch);

// The openers the framework calls (installed by install_x11_window_shell).
Result<std::unique_ptr<EditorWindow>> open_editor_window(EditorLaunch launch, uint32_t parent);
Result<std::unique_ptr<EditorWindow>> open_floating_editor_window(EditorLaunch launch, std::function<void()> on_closed);

void install_x11_window_shell();
// Removes the openers, asks every window still open to close and joins its
// thread. The library's deinit calls it.
void shutdown_x11_window_shell();

}  // namespace orvane::window
