// The X event loop of a window thread: sleeps in poll on the connection, turns
// X events into window events for the handler, and ticks a frame every 15 ms,
// until the window closes or the connection fails.
#pragma once

#include <string_view>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>

#include "common/base/result.h"
#include "window/x11/window_record.h"

namespace orvane::window {

using FrameClock = std::chrono::steady_clock;

// Drains every event XCB has queued, without blocking, and delivers a size
// change seen in the batch once at its end. `read_connection` false takes
// only what XCB read already, with no system call.
Result<void> process_x_events(EventLoop& loop);
Result<void> process_x_events(EventLoop& loop, bool read_connection);

// Names the window: WM_NAME (Latin-1 as X has it) and _NET_WM_NAME (UTF-8).
void set_window_title(X11Window& window, std::string_view title);

// Asks the server for a new size in physical pixels; the window's info and
// the editor follow when the server's ConfigureNotify arrives.
void set_window_size(X11Window& window, uint32_t width, uint32_t height);

// The sizes a window manager may give the top-level window (WM_NORMAL_HINTS,
// physical pixels, bounds included).
void set_size_limits(X11Window& window, uint32_t min_width, uint32_t min_height, uint32_t max_width,
                     uint32_t max_height);

// One X event translated and handed to the handler (a resize only recorded).
void translate_x_event(EventLoop& loop, const xcb_generic_event_t& event);
// The end of a batch: a pending size becomes the window's and one Resized.
void finish_x_event_batch(EventLoop& loop);

// Where the frame schedule stands after a tick that ended at `now`: one
// interval on while the loop keeps up, `now` itself after a slow frame (missed
// ticks are never made up in a burst).
FrameClock::time_point frame_after_tick(FrameClock::time_point due, FrameClock::time_point now,
                                        std::chrono::nanoseconds interval);
// The poll time-out until the next frame, in whole milliseconds rounded up, so
// the last millisecond before a frame is slept too rather than spun.
int poll_timeout_ms(FrameClock::time_point now, FrameClock::time_point next_frame);

Result<void> run_event_loop(EventLoop& loop);

}  // namespace orvane::window
