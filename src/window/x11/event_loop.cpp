#include "window/x11/event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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

uint32_t intern_atom(xcb_connection_t* c, std::string_view name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
  const uint32_t atom = r != nullptr ? r->atom : 0;
  std::free(r);
  return atom;
}

// Carries out what the window's owner asked since the last pass.
void apply_requests(EventLoop& loop) {
  WindowRequests& r = *loop.requests;
  if (!r.pending.exchange(false, std::memory_order_acquire)) return;
  std::optional<bool> visible;
  std::optional<uint32_t> transient_for;
  std::optional<std::string> title;
  std::optional<std::pair<uint32_t, uint32_t>> size;
  {
    std::lock_guard g(r.lock);
    visible = std::exchange(r.visible, std::nullopt);
    transient_for = std::exchange(r.transient_for, std::nullopt);
    title = std::exchange(r.title, std::nullopt);
    size = std::exchange(r.size, std::nullopt);
  }
  X11Window& w = loop.window;
  xcb_connection_t* c = w.connection.conn;
  if (title) set_window_title(w, *title);
  if (transient_for) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.window_id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                        &*transient_for);
  }
  // The editor lays out at the new size when the server's ConfigureNotify
  // comes, as after a window manager's resize.
  if (size) set_window_size(w, size->first, size->second);
  if (visible) {
    if (*visible) {
      xcb_map_window(c, w.window_id);
      // A show of a window that is open already brings it to the front.
      const uint32_t above = XCB_STACK_MODE_ABOVE;
      xcb_configure_window(c, w.window_id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    } else {
      xcb_unmap_window(c, w.window_id);
      // A drag in progress ends now, not when the server's UnmapNotify comes.
      deliver(loop, WindowStateEvent{FocusLost{}});
    }
  }
  xcb_flush(c);
}

}  // namespace

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
  if (fd_ != -1) ::close(fd_);
}

void WakeSignal::wake() const {
  if (fd_ == -1) return;
  const uint64_t one = 1;
  // Full only after 2^64 - 2 wakes nobody took: then the fd is readable anyway.
  (void)!::write(fd_, &one, sizeof one);
}

void WakeSignal::clear() const {
  if (fd_ == -1) return;
  uint64_t n = 0;
  (void)!::read(fd_, &n, sizeof n);
}

void set_window_title(X11Window& window, std::string_view title) {
  xcb_connection_t* c = window.connection.conn;
  const auto n = static_cast<uint32_t>(title.size());
  // The atoms first: their round trips would otherwise fall between the two
  // names, and anyone reading in that gap sees the old UTF-8 title.
  const uint32_t net_name = intern_atom(c, "_NET_WM_NAME");
  const uint32_t utf8 = intern_atom(c, "UTF8_STRING");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window.window_id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, n,
                      title.data());
  if (net_name != 0 && utf8 != 0)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window.window_id, net_name, utf8, 8, n, title.data());
}

void set_window_size(X11Window& window, uint32_t width, uint32_t height) {
  const uint32_t values[2] = {width, height};
  xcb_configure_window(window.connection.conn, window.window_id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       values);
}

void set_size_limits(X11Window& window, uint32_t min_width, uint32_t min_height, uint32_t max_width,
                     uint32_t max_height) {
  // WM_SIZE_HINTS: flags, four obsolete fields, the minimum, the maximum,
  // and the fields not asked for (increments, aspects, base, gravity).
  constexpr uint32_t kMinSize = 1u << 4, kMaxSize = 1u << 5;
  uint32_t hints[18] = {};
  hints[0] = kMinSize | kMaxSize;
  hints[5] = min_width;
  hints[6] = min_height;
  hints[7] = max_width;
  hints[8] = max_height;
  xcb_change_property(window.connection.conn, XCB_PROP_MODE_REPLACE, window.window_id, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
}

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
        default:
          deliver(loop, MouseEvent{ButtonPressed{mouse_button_from_x(e.detail), m,
                                                 loop.server_clock.at(e.time, FrameClock::now())}});
          return;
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
    case XCB_LEAVE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_leave_notify_event_t&>(event);
      deliver(loop, MouseEvent{CursorLeft{}});
      // Another client took the pointer (a menu, a drag of the host's): a
      // button held here is released there.
      if (e.mode == XCB_NOTIFY_MODE_GRAB) deliver(loop, WindowStateEvent{FocusLost{}});
      return;
    }
    case XCB_FOCUS_OUT: {
      // Focus moving into a window of ours is no loss; every other move is,
      // grabs of the keyboard by another client included.
      const auto& e = reinterpret_cast<const xcb_focus_out_event_t&>(event);
      if (e.detail != XCB_NOTIFY_DETAIL_INFERIOR) {
        // Keys held now are released elsewhere.
        loop.keys_down.fill(false);
        deliver(loop, WindowStateEvent{FocusLost{}});
      }
      return;
    }
    case XCB_UNMAP_NOTIFY: deliver(loop, WindowStateEvent{FocusLost{}}); return;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      const auto& e = reinterpret_cast<const xcb_key_press_event_t&>(event);
      KeyboardEvent k;
      k.state = (event.response_type & 0x7f) == XCB_KEY_PRESS ? KeyState::Down : KeyState::Up;
      k.code = keycode_to_code(e.detail);
      k.modifiers = modifiers_from_x_state(e.state);
      k.key = key_to_char(k.code, k.modifiers);
      k.location = key_location(k.code);
      if (k.state == KeyState::Down) {
        k.repeat = loop.keys_down[e.detail] || (loop.last_release_key == e.detail && loop.last_release_time == e.time);
        loop.keys_down[e.detail] = true;
      } else {
        loop.keys_down[e.detail] = false;
        loop.last_release_key = e.detail;
        loop.last_release_time = e.time;
      }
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
        if (loop.editor_decides_close) {
          deliver(loop, WindowStateEvent{CloseRequest{}});
          return;
        }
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
    default: return;  // focus gained, mapping, reparenting, extension events and errors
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

Result<void> process_x_events(EventLoop& loop) { return process_x_events(loop, true); }

Result<void> process_x_events(EventLoop& loop, bool read_connection) {
  loop.pending_resize.reset();
  xcb_connection_t* conn = loop.window.connection.conn;
  for (;;) {
    std::unique_ptr<xcb_generic_event_t, FreeEvent> event(read_connection ? xcb_poll_for_event(conn)
                                                                          : xcb_poll_for_queued_event(conn));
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
  // The owner's requests and the runtime's results wake the poll too.
  const std::shared_ptr<const WakeSignal> wake = loop.window.wake;
  const int wake_fd = wake ? wake->fd() : -1;
  pollfd pfd[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  const nfds_t watched = wake_fd != -1 ? 2 : 1;

  // Something arrived since the last frame: the next frame takes it, at the
  // frame pace (an idle window's frame after a long sleep comes at once).
  bool arrived = true;
  for (;;) {
    FrameClock::time_point next_frame = last_frame + loop.frame_interval;
    if (FrameClock::now() >= next_frame) {
      arrived = false;
      loop.handler->on_frame(loop.window);
      last_frame = frame_after_tick(next_frame, FrameClock::now(), loop.frame_interval);
      // The poll below sleeps until the frame after this one; the tick's own
      // time, already past, would wake it at once (two wake-ups a frame).
      next_frame = last_frame + loop.frame_interval;
    }
    if (fd == -1) return make_error("the X connection has no file descriptor");
    // Events XCB already read (while the frame waited for a reply) would
    // never wake the poll: they are handled now, without reading the socket,
    // so a pass with nothing to do costs the poll alone.
    if (auto r = process_x_events(loop, false); !r) return r;

    // A handler with nothing moving sleeps until an event or a wake, looking
    // in at the idle pace for what nothing announces; the frame after the
    // sleep comes at once.
    if (!arrived && !loop.handler->wants_frames())
      next_frame = last_frame + std::max(loop.idle_interval, loop.frame_interval);
    pfd[0].revents = pfd[1].revents = 0;
    const int n = poll(pfd, watched, poll_timeout_ms(FrameClock::now(), next_frame));
    if (n == -1 && errno != EINTR) return make_error(std::string("poll failed: ") + std::strerror(errno));
    if (n > 0 && (pfd[0].revents & ~0x1ff) == 0) {
      if (pfd[0].revents & POLLERR) return make_error("xcb connection poll error");
      if (pfd[0].revents & POLLIN) {
        if (auto r = process_x_events(loop); !r) return r;
      }
    }
    if (n > 0 && (pfd[1].revents & POLLIN) != 0) wake->clear();
    if (n > 0) arrived = true;

    if (loop.requests) apply_requests(loop);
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
