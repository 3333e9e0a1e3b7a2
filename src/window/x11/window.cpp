#include "window/x11/window.h"

#include <pthread.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/base/threads.h"
#include "common/framework/log.h"
#include "window/x11/event_loop.h"

namespace orvane::window {

namespace {

constexpr std::string_view kLogX11 = "orvane_window::x11";
constexpr uint32_t kEventMask = 0x22807f;  // keys, buttons, enter/leave, motion, exposure, structure, focus

// ---- the one message from a window thread to its opener ---------------------------------

struct HandleSlot {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<RawWindowHandle> handle;
  bool closed = false;
};

// The window thread's end of the slot; releasing it closes the slot, so an
// opener waiting for a window that failed wakes up.
class HandleSender {
 public:
  explicit HandleSender(std::shared_ptr<HandleSlot> slot) : slot_(std::move(slot)) {}
  HandleSender(const HandleSender&) = delete;
  HandleSender& operator=(const HandleSender&) = delete;
  ~HandleSender() {
    std::lock_guard g(slot_->lock);
    slot_->closed = true;
    slot_->changed.notify_all();
  }
  void send(RawWindowHandle h) {
    std::lock_guard g(slot_->lock);
    if (!slot_->handle && !slot_->closed) slot_->handle = h;
    slot_->changed.notify_all();
  }

 private:
  std::shared_ptr<HandleSlot> slot_;
};

// ---- every window thread, so none outlives the library -----------------------------------

struct ThreadEntry {
  std::mutex join_lock;
  JoinableThread thread;
  SharedFlag close_requested;
  std::shared_ptr<const WakeSignal> wake;  // the thread's loop may sleep

  bool finished() {
    std::lock_guard g(join_lock);
    return thread.finished();
  }
  void close_and_join() {
    close_requested->store(true, std::memory_order_relaxed);
    if (wake) wake->wake();
    std::lock_guard g(join_lock);
    thread.join();
  }
};

std::mutex g_registry_lock;
std::vector<std::shared_ptr<ThreadEntry>>& registry() {
  static std::vector<std::shared_ptr<ThreadEntry>> entries;
  return entries;
}

void register_thread(std::shared_ptr<ThreadEntry> entry) {
  std::lock_guard g(g_registry_lock);
  auto& entries = registry();
  // Threads whose window has closed are joined here (they have ended or are
  // about to).
  std::erase_if(entries, [](const std::shared_ptr<ThreadEntry>& e) {
    if (!e->finished()) return false;
    std::lock_guard j(e->join_lock);
    e->thread.join();
    return true;
  });
  entries.push_back(std::move(entry));
}

class X11EditorWindow final : public EditorWindow {
 public:
  X11EditorWindow(std::shared_ptr<ThreadEntry> entry, std::shared_ptr<void> keep_open,
                  std::shared_ptr<WindowRequests> requests)
      : entry_(std::move(entry)), requests_(std::move(requests)), keep_open_(std::move(keep_open)) {}
  ~X11EditorWindow() override { entry_->close_and_join(); }
  bool running() const override { return !entry_->finished(); }
  void set_visible(bool visible) override { requests_->post_visible(visible); }
  void set_transient_for(uint32_t owner) override { requests_->post_transient_for(owner); }
  void set_title(std::string title) override { requests_->post_title(std::move(title)); }
  void set_size(uint32_t width, uint32_t height) override { requests_->post_size(width, height); }

 private:
  std::shared_ptr<ThreadEntry> entry_;
  std::shared_ptr<WindowRequests> requests_;
  std::shared_ptr<void> keep_open_;  // what the opener keeps alive while the instance holds the window
};

void report_failure(std::string_view what) { emit_log(kLogX11, LogLevel::Error, what); }

double checked_scale(double s) { return std::isfinite(s) && s > 0.0 ? s : 1.0; }

// Starts a window thread on `input`; `after` runs on it once the window is gone.
Result<std::shared_ptr<ThreadEntry>> start_window_thread(WindowThreadInput input, SharedFlag close_flag,
                                                         std::function<void()> after) {
  auto box = std::make_shared<WindowThreadInput>(std::move(input));
  auto entry = std::make_shared<ThreadEntry>();
  entry->close_requested = std::move(close_flag);
  if (box->requests) entry->wake = box->requests->wake;
  auto thread = start_thread([box, after = std::move(after)]() mutable {
    // Named, so that a profiler, a debugger or a test can tell it from the
    // host's threads.
    pthread_setname_np(pthread_self(), "orvane-window");
    try {
      window_thread_main(std::move(*box));
    } catch (...) {
      report_failure("the window thread failed");
    }
    box.reset();
    if (after) after();
  });
  if (!thread) return make_error(thread.error());
  {
    std::lock_guard g(entry->join_lock);
    entry->thread = std::move(*thread);
  }
  register_thread(entry);
  return entry;
}

}  // namespace

uint32_t window_length(double logical, double scale) { return physical_window_length(logical, scale); }

RawWindowHandles raw_window_handle(const X11Window& window) {
  RawWindowHandles h;
  h.display.display = window.connection.display;
  h.display.screen = window.connection.screen;
  h.window.window = window.window_id;
  h.window.visual_id = window.visual_id;
  return h;
}

void resize_window(X11Window& window, double logical_width, double logical_height) {
  const double scale = window.window_info.scale;
  set_window_size(window, physical_length(logical_width, scale), physical_length(logical_height, scale));
  xcb_flush(window.connection.conn);
}

void window_thread_main(WindowThreadInput in) {
  auto opened = open_xcb_connection();
  if (!opened) {
    report_failure(opened.error());
    return;
  }
  XConnection c = std::move(*opened);
  xcb_screen_t* screen = c.default_screen();
  const uint32_t parent = in.parent_window.value_or(screen->root);

  const double scale = in.options.scale == WindowScalePolicy::ScaleFactor
                           ? checked_scale(in.options.scale_factor)
                           : system_scale(xft_dpi_scale(c), screen->height_in_pixels, screen->height_in_millimeters);
  const uint32_t width = window_length(in.options.width, scale);
  const uint32_t height = window_length(in.options.height, scale);

  auto visual = select_argb_visual(c);
  if (!visual) {
    report_failure(visual.error());
    return;
  }
  const uint32_t id = xcb_generate_id(c.conn);
  if (id == static_cast<uint32_t>(-1)) {
    report_failure("no X resource id left for a window");
    return;
  }
  uint32_t values[3] = {0, kEventMask, 0};
  uint32_t mask = XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK;
  if (visual->colormap) {
    values[2] = *visual->colormap;
    mask |= XCB_CW_COLORMAP;
  }
  xcb_create_window(c.conn, visual->depth, id, parent, 0, 0, static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual->visual_id, mask, values);
  const uint32_t del = c.atoms.wm_delete_window;
  xcb_change_property(c.conn, XCB_PROP_MODE_REPLACE, id, c.atoms.wm_protocols, XCB_ATOM_ATOM, 32, 1, &del);
  if (xcb_flush(c.conn) <= 0 || xcb_connection_has_error(c.conn)) {
    report_failure("creating the editor window failed");
    return;
  }

  // The logical size the window really has (its physical size is whole pixels).
  const WindowInfo info{width / scale, height / scale, width, height, scale, 1.0 / scale};
  X11Window window;
  window.connection = std::move(c);
  window.window_info = info;
  window.window_id = id;
  window.visual_id = visual->visual_id;
  if (in.requests) window.wake = in.requests->wake;
  // Owned by the host's window, and named, before it is mapped: the window
  // manager places it from the first. The owner goes first, so a client that
  // finds the window by its name also finds its owner.
  if (in.transient_for) {
    const uint32_t owner = *in.transient_for;
    xcb_change_property(window.connection.conn, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                        32, 1, &owner);
  }
  set_window_title(window, in.options.title);
  // A top-level window with size limits is resizable by the window manager
  // within them.
  const WindowOpenOptions& o = in.options;
  if (!in.parent_window && o.min_width > 0.0 && o.min_height > 0.0 && o.max_width > 0.0 && o.max_height > 0.0) {
    set_size_limits(window, window_length(o.min_width, scale), window_length(o.min_height, scale),
                    window_length(o.max_width, scale), window_length(o.max_height, scale));
  }
  xcb_map_window(window.connection.conn, id);
  xcb_flush(window.connection.conn);

  const bool editor_decides_close = in.editor_decides_close;
  if (!in.launch) {
    report_failure("Launch window: nothing to run in it");
    return;
  }
  auto handler = in.launch(window);
  in.launch = nullptr;
  if (!handler) {
    report_failure("Launch window: " + handler.error());
    return;
  }
  (void)(*handler)->on_event(window, WindowStateEvent{Resized{info}});
  if (in.on_handle) in.on_handle(RawWindowHandle{id, visual->visual_id});

  EventLoop loop;
  loop.requests = std::move(in.requests);
  if (in.parent_handle) loop.parent_handle.emplace(std::move(*in.parent_handle));
  loop.window = std::move(window);
  loop.handler = std::move(*handler);
  loop.editor_decides_close = editor_decides_close;
  if (auto r = run_event_loop(loop); !r) report_failure(r.error());
}

Result<std::unique_ptr<EditorWindow>> open_x11_parented_window(WindowOpening opening, uint32_t parent,
                                                               std::chrono::milliseconds timeout) {
  auto slot = std::make_shared<HandleSlot>();
  auto close_flag = std::make_shared<std::atomic<bool>>(false);
  auto running_flag = std::make_shared<std::atomic<bool>>(true);

  WindowThreadInput in;
  in.options = std::move(opening.options);
  in.launch = std::move(opening.launch);
  in.editor_decides_close = opening.editor_decides_close;
  auto handle_sender = std::make_shared<HandleSender>(slot);
  in.on_handle = [handle_sender](RawWindowHandle h) { handle_sender->send(h); };
  handle_sender.reset();
  in.parent_handle.emplace(close_flag, running_flag);
  in.parent_window = parent;
  auto requests = std::make_shared<WindowRequests>();
  in.requests = requests;

  auto entry = start_window_thread(std::move(in), close_flag, nullptr);
  if (!entry) return make_error(entry.error());

  std::unique_lock lock(slot->lock);
  if (!slot->changed.wait_for(lock, timeout, [&] { return slot->handle.has_value() || slot->closed; })) {
    // The window thread may still open its window; it closes again at once.
    close_flag->store(true, std::memory_order_relaxed);
    requests->wake->wake();
    return make_error("the editor window did not open in time");
  }
  if (!slot->handle) return make_error("the editor window could not be opened");
  lock.unlock();
  return std::unique_ptr<EditorWindow>(
      std::make_unique<X11EditorWindow>(std::move(*entry), std::move(opening.keep_open), std::move(requests)));
}

Result<std::unique_ptr<EditorWindow>> open_x11_floating_window(WindowOpening opening, std::function<void()> on_closed) {
  auto close_flag = std::make_shared<std::atomic<bool>>(false);
  auto running_flag = std::make_shared<std::atomic<bool>>(true);

  WindowThreadInput in;
  in.options = std::move(opening.options);
  in.launch = std::move(opening.launch);
  in.editor_decides_close = opening.editor_decides_close;
  // The instance can still close it (when it is destroyed); otherwise only the
  // user or the editor does.
  in.parent_handle.emplace(close_flag, running_flag);
  auto requests = std::make_shared<WindowRequests>();
  in.requests = requests;
  in.transient_for = opening.transient_for;

  // Told only when the window went by itself (its user closed it, or it
  // could not open), not when the instance closed it.
  std::function<void()> after;
  if (on_closed)
    after = [close_flag, on_closed = std::move(on_closed)] {
      if (!close_flag->load(std::memory_order_relaxed)) on_closed();
    };
  auto entry = start_window_thread(std::move(in), close_flag, std::move(after));
  if (!entry) return make_error(entry.error());
  return std::unique_ptr<EditorWindow>(
      std::make_unique<X11EditorWindow>(std::move(*entry), std::move(opening.keep_open), std::move(requests)));
}

double query_system_scale() {
  auto opened = open_xcb_connection();
  if (!opened) return 1.0;
  const xcb_screen_t* screen = opened->default_screen();
  if (screen == nullptr) return 1.0;
  return system_scale(xft_dpi_scale(*opened), screen->height_in_pixels, screen->height_in_millimeters);
}

ScreenSize query_screen_size() {
  auto opened = open_xcb_connection();
  if (!opened) return {};
  const xcb_screen_t* screen = opened->default_screen();
  if (screen == nullptr) return {};
  return {screen->width_in_pixels, screen->height_in_pixels};
}

void close_x11_window_threads() {
  std::vector<std::shared_ptr<ThreadEntry>> entries;
  {
    std::lock_guard g(g_registry_lock);
    entries.swap(registry());
  }
  for (auto& e : entries) e->close_and_join();
  release_io_error_handler();
}

size_t live_window_threads() {
  std::lock_guard g(g_registry_lock);
  return static_cast<size_t>(std::count_if(registry().begin(), registry().end(),
                                           [](const std::shared_ptr<ThreadEntry>& e) { return !e->finished(); }));
}

}  // namespace orvane::window
