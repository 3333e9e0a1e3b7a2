#include "window/x11/event_loop.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "window/x11/keyboard.h"

namespace orvane::window {

namespace {

struct FreeEvent {
  void operator()(xcb_generic_event_t* e) const { std::free(e); }
};

void deliver(EventLoop& loop, WindowEvent event) { (void)loop.handler->on_event(loop.window, std::move(event)); }

CursorMoved moved_at(const EventLoop& loop, int16_t x, int16_t y, uint16_t state) {
  const double r = loop.window.window_info.scale_recip;
  return CursorMoved{static_cast<double>(x) * r, static_cast<double>(y) * r, modifiers_from_x_state(state)};
}

}  // namespace

void translate_x_event(EventLoop& loop, const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7f) {
    case XCB_BUTTON_PRESS: {
      const auto& e = reinterpret_cast<const xcb_button_press_event_t&>(event);
      const Modifiers m = modifiers_from_x_state(e.state);
      switch (e.detail) {
        case 4: deliver(loop, MouseEvent{WheelScrolled{{0.0f, 1.0f}, m}}); return;
        case 5: deliver(loop, MouseEvent{WheelScrolled{{0.0f, -1.0f}, m}}); return;
        case 6: deliver(loop, MouseEvent{WheelScrolled{{-1.0f, 0.0f}, m}}); return;
        case 7: deliver(loop, MouseEvent{WheelScrolled{{1.0f, 0.0f}, m}}); return;
        default: deliver(loop, MouseEvent{ButtonPressed{mouse_button_from_x(e.detail), m}}); return;
      }
    }
    case XCB_BUTTON_RELEASE: {
      const auto& e = reinterpret_cast<const xcb_button_release_event_t&>(event);
      if (e.detail >= 4 && e.detail <= 7) return;
      deliver(loop, MouseEvent{ButtonReleased{mouse_button_from_x(e.detail), modifiers_from_x_state(e.state)}});
      return;
    }
    case XCB_MOTION_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
      deliver(loop, MouseEvent{moved_at(loop, e.event_x, e.event_y, e.state)});
      return;
    }
    case XCB_ENTER_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_enter_notify_event_t&>(event);
      deliver(loop, MouseEvent{CursorEntered{}});
      deliver(loop, MouseEvent{moved_at(loop, e.event_x, e.event_y, e.state)});
      return;
    }
    case XCB_LEAVE_NOTIFY:
      deliver(loop, MouseEvent{CursorLeft{}});
      return;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      const auto& e = reinterpret_cast<const xcb_key_press_event_t&>(event);
      KeyboardEvent k;
      k.state = (event.response_type & 0x7f) == XCB_KEY_PRESS ? KeyState::Down : KeyState::Up;
      k.code = keycode_to_code(e.detail);
      k.modifiers = modifiers_from_x_state(e.state);
      k.key = key_to_char(k.code, k.modifiers);
      k.location = key_location(k.code);
      deliver(loop, std::move(k));
      return;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
      const WindowInfo& info = loop.window.window_info;
      if (loop.pending_resize.has_value() || e.width != info.physical_width || e.height != info.physical_height)
        loop.pending_resize = std::pair<uint32_t, uint32_t>(e.width, e.height);
      return;
    }
    case XCB_CLIENT_MESSAGE: {
      const auto& e = reinterpret_cast<const xcb_client_message_event_t&>(event);
      if (e.format == 32 && e.data.data32[0] == loop.window.connection.atoms.wm_delete_window) {
        deliver(loop, WindowStateEvent{WillClose{}});
        loop.running = false;
      }
      return;
    }
    case XCB_EXPOSE: {
      // Only the last of a series: the whole window is drawn anyway.
      const auto& e = reinterpret_cast<const xcb_expose_event_t&>(event);
      if (e.count == 0) deliver(loop, WindowStateEvent{Exposed{}});
      return;
    }
    default:
      return;  // focus, mapping, reparenting, extension events and errors
  }
}

void finish_x_event_batch(EventLoop& loop) {
  if (!loop.pending_resize.has_value()) return;
  const auto [w, h] = *loop.pending_resize;
  loop.pending_resize.reset();
  WindowInfo& info = loop.window.window_info;
  info.physical_width = w;
  info.physical_height = h;
  info.scale_recip = 1.0 / info.scale;
  info.logical_width = static_cast<double>(w) * info.scale_recip;
  info.logical_height = static_cast<double>(h) * info.scale_recip;
  deliver(loop, WindowStateEvent{Resized{info}});
}

Result<void> process_x_events(EventLoop& loop) {
  loop.pending_resize.reset();
  xcb_connection_t* conn = loop.window.connection.conn;
  for (;;) {
    std::unique_ptr<xcb_generic_event_t, FreeEvent> event(xcb_poll_for_event(conn));
    if (!event) {
      if (const int err = xcb_connection_has_error(conn); err != 0)
        return make_error("the X connection failed (error " + std::to_string(err) + ")");
      break;
    }
    translate_x_event(loop, *event);
  }
  finish_x_event_batch(loop);
  return {};
}

FrameClock::time_point frame_after_tick(FrameClock::time_point due, FrameClock::time_point now,
                                        std::chrono::nanoseconds interval) {
  const FrameClock::time_point late = now - interval;
  return late > due ? late : due;
}

int poll_timeout_ms(FrameClock::time_point now, FrameClock::time_point next_frame) {
  if (next_frame <= now) return 0;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_frame - now);
  return static_cast<int>(wait.count());
}

Result<void> run_event_loop(EventLoop& loop) {
  xcb_connection_t* conn = loop.window.connection.conn;
  const int fd = conn != nullptr ? xcb_get_file_descriptor(conn) : -1;
  FrameClock::time_point last_frame = FrameClock::now();
  loop.running = true;
  pollfd pfd{fd, POLLIN, 0};

  for (;;) {
    const FrameClock::time_point next_frame = last_frame + loop.frame_interval;
    if (FrameClock::now() >= next_frame) {
      loop.handler->on_frame(loop.window);
      last_frame = frame_after_tick(next_frame, FrameClock::now(), loop.frame_interval);
    }
    if (fd == -1) return make_error("the X connection has no file descriptor");
    if (auto r = process_x_events(loop); !r) return r;

    pfd.revents = 0;
    const int n = poll(&pfd, 1, poll_timeout_ms(FrameClock::now(), next_frame));
    if (n == -1 && errno != EINTR) return make_error(std::string("poll failed: ") + std::strerror(errno));
    if (n > 0 && (pfd.revents & ~0x1ff) == 0) {
      if (pfd.revents & POLLERR) return make_error("xcb connection poll error");
      if (pfd.revents & POLLIN) {
        if (auto r = process_x_events(loop); !r) return r;
      }
    }

    if (loop.parent_handle.has_value() && loop.parent_handle->close_requested()) {
      deliver(loop, WindowStateEvent{WillClose{}});
      loop.running = false;
      loop.window.close_requested = false;
    }
    if (loop.window.close_requested) {
      deliver(loop, WindowStateEvent{WillClose{}});
      loop.running = false;
      loop.window.close_requested = false;
      return {};
    }
    if (!loop.running) return {};
  }
}

}  // namespace orvane::window
