// Editor windows on threads of their own: the window thread's whole life,
// opening a window embedded or floating with whatever handler its opener
// gives it, and the registry of every window thread so that none outlives
// the library. The editor runtime (window/runtime/shell.h) opens editors
// through it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/base/result.h"
#include "common/framework/window_shell.h"
#include "window/x11/window_record.h"

namespace orvane::window {

// The raw display and window handles of an open window.
RawWindowHandles raw_window_handle(const X11Window& window);

// The window's physical size for a logical size at a scale, as X can take it.
uint32_t window_length(double logical, double scale);

// Makes the handler of an open, mapped window; runs on its window thread.
using WindowLaunch = std::function<Result<std::unique_ptr<WindowHandler>>(X11Window&)>;

// The whole life of one editor window; runs on its window thread. Sends the
// raw window handle through `on_handle` once the editor runs (never on
// failure).
struct WindowThreadInput {
  WindowOpenOptions options;
  WindowLaunch launch;
  bool editor_decides_close = false;  // the window manager's close is only a request
  std::function<void(RawWindowHandle)> on_handle;
  std::optional<ParentHandle> parent_handle;
  std::optional<uint32_t> parent_window;     // none: a top-level window
  std::optional<uint32_t> transient_for;     // a top-level window's owner (WM_TRANSIENT_FOR)
  std::shared_ptr<WindowRequests> requests;  // show, hide, owner and title asked later
};
void window_thread_main(WindowThreadInput input);

// What a window is opened with.
struct WindowOpening {
  WindowOpenOptions options;
  WindowLaunch launch;
  bool editor_decides_close = false;
  std::shared_ptr<void> keep_open;        // held as long as the instance holds the window
  std::optional<uint32_t> transient_for;  // a floating window's owner
};

// How long opening an embedded window waits for it before giving up (the
// late window closes itself).
inline constexpr std::chrono::milliseconds kOpenTimeout{10000};

// A window inside the X11 window `parent`: returns once it shows its editor,
// or an error when it cannot open within `timeout`.
Result<std::unique_ptr<EditorWindow>> open_x11_parented_window(WindowOpening opening, uint32_t parent,
                                                               std::chrono::milliseconds timeout = kOpenTimeout);
// A top-level window: returns at once. `on_closed` runs on the window's
// thread when the window went by itself (its user closed it, or it failed to
// open), not when the returned EditorWindow closed it.
Result<std::unique_ptr<EditorWindow>> open_x11_floating_window(WindowOpening opening, std::function<void()> on_closed);

// The system's scale from a display connection of its own (Xft.dpi, else the
// screen's dpi); 1 without a display.
double query_system_scale();
// The default screen's size in pixels, from a display connection of its
// own; 0 x 0 without a display.
ScreenSize query_screen_size();

// Asks every window still open to close and joins its thread (the library's
// deinit, through shutdown_x11_window_shell).
void close_x11_window_threads();

// Window threads started and not yet joined (tests).
size_t live_window_threads();

}  // namespace orvane::window
