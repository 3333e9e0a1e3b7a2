// Editor windows on threads of their own: the window thread's whole life, the
// openers behind set_parent (embedded) and show (floating), and the registry
// of every window thread so that none outlives the library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/base/result.h"
#include "common/framework/window_shell.h"
#include "window/runtime/launcher.h"
#include "window/x11/window_record.h"

namespace orvane::window {

// The raw display and window handles of an open window.
RawWindowHandles raw_window_handle(const X11Window& window);

// The window's physical size for a logical size at a scale, as X can take it.
uint32_t window_length(double logical, double scale);

// The whole life of one editor window; runs on its window thread. Sends the
// raw window handle through `on_handle` once the editor runs (never on
// failure).
struct WindowThreadInput {
  WindowOpenOptions options;
  LaunchState launch;
  std::function<void(RawWindowHandle)> on_handle;
  std::optional<ParentHandle> parent_handle;
  std::optional<uint32_t> parent_window;  // none: a top-level window
  std::optional<uint32_t> transient_for;  // a top-level window's owner (WM_TRANSIENT_FOR)
  std::shared_ptr<WindowRequests> requests;  // show, hide, owner and title asked later
};
void window_thread_main(WindowThreadInput input);

// The openers the framework calls (installed by install_x11_window_shell).
Result<std::unique_ptr<EditorWindow>> open_x11_parented_window(EditorLaunch launch, uint32_t parent);
Result<std::unique_ptr<EditorWindow>> open_x11_floating_window(EditorLaunch launch, std::function<void()> on_closed);

// The system's scale from a display connection of its own (Xft.dpi, else the
// screen's dpi); 1 without a display.
double query_system_scale();
// The default screen's height in pixels, from a display connection of its
// own; 0 without a display.
uint32_t query_screen_height();

void install_x11_window_shell();
// Removes the openers, asks every window still open to close and joins its
// thread. The library's deinit calls it.
void shutdown_x11_window_shell();

// Window threads started and not yet joined (tests).
size_t live_window_threads();

// How long set_parent waits for a window before it gives up on it.
void set_open_timeout_for_testing(std::chrono::milliseconds timeout);

}  // namespace orvane::window
