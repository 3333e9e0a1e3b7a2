#include "window/x11/clipboard.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/base/jobs.h"
#include "common/base/utf8.h"

namespace orvane::window {

using ui::ClipboardKind;
using ui::kClipboardCap;
using ui::repair_utf8;

struct X11Clipboard::Impl {
  xcb_connection_t* conn = nullptr;
  xcb_window_t window = 0;
  xcb_atom_t clipboard = 0, targets = 0, utf8 = 0, property = 0, incr = 0;
  int wake_pipe[2] = {-1, -1};
  std::chrono::milliseconds timeout = kClipboardTimeout;
  // The event loop's own thread: one job on a pool of one, joined by the
  // destructor before anything it reads goes.
  JobPool pool{"orvane-clipboard", 1};
  JobHandle loop;

  std::mutex mutex;
  std::condition_variable cv;
  // What we own, per selection (none: we do not own it).
  std::optional<std::string> owned[2];
  // The read in flight (one at a time).
  std::mutex read_mutex;
  bool waiting = false;
  xcb_atom_t waiting_selection = 0;
  bool answered = false;
  std::optional<std::string> answer;

  xcb_atom_t selection(ClipboardKind k) const {
    return k == ClipboardKind::Primary ? xcb_atom_t{XCB_ATOM_PRIMARY} : clipboard;
  }
  int slot(xcb_atom_t sel) const { return sel == XCB_ATOM_PRIMARY ? 1 : sel == clipboard ? 0 : -1; }

  xcb_atom_t intern(const char* name) {
    auto reply =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) return 0;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
  }

  void serve_request(const xcb_selection_request_event_t& req) {
    xcb_selection_notify_event_t note{};
    note.response_type = XCB_SELECTION_NOTIFY;
    note.time = req.time;
    note.requestor = req.requestor;
    note.selection = req.selection;
    note.target = req.target;
    note.property = XCB_NONE;
    const xcb_atom_t prop = req.property == XCB_NONE ? req.target : req.property;  // an obsolete client's request
    std::optional<std::string> text;
    {
      std::lock_guard lock(mutex);
      const int s = slot(req.selection);
      if (s >= 0) text = owned[s];
    }
    if (text) {
      if (req.target == targets) {
        const xcb_atom_t list[] = {targets, utf8, XCB_ATOM_STRING};
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, req.requestor, prop, XCB_ATOM_ATOM, 32, 3, list);
        note.property = prop;
      } else if (req.target == utf8 || req.target == XCB_ATOM_STRING) {
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, req.requestor, prop, req.target, 8,
                            static_cast<uint32_t>(text->size()), text->data());
        note.property = prop;
      }
    }
    xcb_send_event(conn, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&note));
    xcb_flush(conn);
  }

  void take_answer(const xcb_selection_notify_event_t& note) {
    std::optional<std::string> text;
    if (note.property != XCB_NONE) {
      // Up to one byte past the cap: enough to cut at the cap, no more.
      const uint32_t longs = static_cast<uint32_t>(kClipboardCap / 4 + 1);
      auto reply = xcb_get_property_reply(
          conn, xcb_get_property(conn, 1, window, note.property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs), nullptr);
      // An incremental transfer (INCR) is not followed: the paste reads none.
      if (reply && reply->type != incr && reply->format == 8) {
        const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
        text = repair_utf8(std::string_view(data, static_cast<size_t>(xcb_get_property_value_length(reply))));
      }
      std::free(reply);
    }
    std::lock_guard lock(mutex);
    if (!waiting || note.selection != waiting_selection) return;  // a late answer to a read given up
    answered = true;
    answer = std::move(text);
    cv.notify_all();
  }

  void run() {
    pollfd fds[2] = {{xcb_get_file_descriptor(conn), POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
        switch (e->response_type & 0x7F) {
          case XCB_SELECTION_REQUEST: serve_request(*reinterpret_cast<xcb_selection_request_event_t*>(e)); break;
          case XCB_SELECTION_NOTIFY: take_answer(*reinterpret_cast<xcb_selection_notify_event_t*>(e)); break;
          case XCB_SELECTION_CLEAR: {
            const auto* c = reinterpret_cast<xcb_selection_clear_event_t*>(e);
            // A clear of an older ownership may arrive after we took the
            // selection again: drop the text only when it is really gone.
            auto reply = xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, c->selection), nullptr);
            const bool still_ours = reply && reply->owner == window;
            std::free(reply);
            std::lock_guard lock(mutex);
            if (const int s = slot(c->selection); s >= 0 && !still_ours) owned[s].reset();
            break;
          }
          default: break;
        }
        std::free(e);
      }
      if (xcb_connection_has_error(conn)) return;
      fds[0].revents = fds[1].revents = 0;
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
    }
  }
};

std::unique_ptr<X11Clipboard> X11Clipboard::connect(const char* display, std::chrono::milliseconds timeout) {
  auto impl = std::make_unique<Impl>();
  impl->timeout = timeout;
  impl->conn = xcb_connect(display, nullptr);
  if (!impl->conn || xcb_connection_has_error(impl->conn)) {
    if (impl->conn) xcb_disconnect(impl->conn);
    return nullptr;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(impl->conn)).data;
  impl->window = xcb_generate_id(impl->conn);
  const uint32_t mask = XCB_CW_EVENT_MASK;
  const uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(impl->conn, XCB_COPY_FROM_PARENT, impl->window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, mask, values);
  impl->clipboard = impl->intern("CLIPBOARD");
  impl->targets = impl->intern("TARGETS");
  impl->utf8 = impl->intern("UTF8_STRING");
  impl->property = impl->intern("ORVANE_SELECTION");
  impl->incr = impl->intern("INCR");
  xcb_flush(impl->conn);
  if (pipe(impl->wake_pipe) != 0 || !impl->clipboard || !impl->utf8) {
    xcb_disconnect(impl->conn);
    return nullptr;
  }
  Impl* raw = impl.get();
  Result<JobHandle> loop = impl->pool.submit("orvane-clipboard", [raw](const CancelToken&) { raw->run(); });
  if (!loop) {
    // No thread for the event loop: no clipboard rather than an exception.
    close(impl->wake_pipe[0]);
    close(impl->wake_pipe[1]);
    xcb_destroy_window(impl->conn, impl->window);
    xcb_disconnect(impl->conn);
    return nullptr;
  }
  impl->loop = std::move(*loop);
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(impl)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Clipboard::~X11Clipboard() {
  const char stop = 1;
  if (::write(impl_->wake_pipe[1], &stop, 1) != 1) {
    // The pipe cannot be full or closed here; the join below would hang only then.
  }
  (void)impl_->loop.join();
  close(impl_->wake_pipe[0]);
  close(impl_->wake_pipe[1]);
  xcb_destroy_window(impl_->conn, impl_->window);
  xcb_disconnect(impl_->conn);
}

bool X11Clipboard::write(ClipboardKind kind, std::string text) {
  Impl& c = *impl_;
  const xcb_atom_t sel = c.selection(kind);
  {
    std::lock_guard lock(c.mutex);
    c.owned[c.slot(sel)] = std::move(text);
  }
  xcb_set_selection_owner(c.conn, c.window, sel, XCB_CURRENT_TIME);
  auto reply = xcb_get_selection_owner_reply(c.conn, xcb_get_selection_owner(c.conn, sel), nullptr);
  const bool ours = reply && reply->owner == c.window;
  std::free(reply);
  if (!ours) {
    std::lock_guard lock(c.mutex);
    c.owned[c.slot(sel)].reset();
  }
  return ours;
}

std::optional<std::string> X11Clipboard::read(ClipboardKind kind) {
  Impl& c = *impl_;
  const xcb_atom_t sel = c.selection(kind);
  bool held;
  {
    std::lock_guard lock(c.mutex);
    held = c.owned[c.slot(sel)].has_value();
  }
  if (held) {
    // Our record of ownership lags behind the server (the clear event may
    // still be on its way): the server says who owns the selection now. It
    // answers itself, so asking cannot wait on us.
    auto reply = xcb_get_selection_owner_reply(c.conn, xcb_get_selection_owner(c.conn, sel), nullptr);
    const bool ours = reply && reply->owner == c.window;
    std::free(reply);
    std::lock_guard lock(c.mutex);
    auto& mine = c.owned[c.slot(sel)];
    if (ours && mine) return repair_utf8(*mine);
    if (!ours) mine.reset();
  }
  std::lock_guard one_read(c.read_mutex);
  const auto deadline = std::chrono::steady_clock::now() + c.timeout;
  for (const xcb_atom_t target : {c.utf8, static_cast<xcb_atom_t>(XCB_ATOM_STRING)}) {
    {
      std::lock_guard lock(c.mutex);
      c.waiting = true;
      c.waiting_selection = sel;
      c.answered = false;
      c.answer.reset();
    }
    xcb_convert_selection(c.conn, c.window, sel, target, c.property, XCB_CURRENT_TIME);
    xcb_flush(c.conn);
    std::unique_lock lock(c.mutex);
    const bool answered = c.cv.wait_until(lock, deadline, [&] { return c.answered; });
    c.waiting = false;
    if (!answered) return std::nullopt;  // the owner is gone or stuck
    if (c.answer) return std::move(c.answer);
    // Refused: try the older target before giving up.
  }
  return std::nullopt;
}

}  // namespace orvane::window
