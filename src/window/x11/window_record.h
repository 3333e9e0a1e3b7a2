// The window record a window thread owns, the shared flags that tie an
// embedded window to its owner, and the event loop's state.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "window/x11/records.h"
#include "window/x11/server_clock.h"
#include "window/x11/xcb_connection.h"

namespace orvane::window {

// Wakes a window thread sleeping in its event loop's poll from any thread
// but the audio thread (an eventfd: a write is a system call). Many wakes
// before the thread looks are one.
class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  void wake() const;
  // Takes what the wakes left, so the next poll sleeps again.
  void clear() const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

struct X11Window {
  XConnection connection;
  WindowInfo window_info;
  uint32_t window_id = 0;
  uint32_t visual_id = 0;  // 0: the parent's visual
  MouseCursor mouse_cursor = MouseCursor::Default;
  bool close_requested = false;  // the editor asked to close
  // What wakes the window's loop: the owner's requests, the runtime's
  // background results. None: the loop wakes for its frames alone.
  std::shared_ptr<const WakeSignal> wake;
};

struct RawDisplayHandle {
  _XDisplay* display = nullptr;
  int32_t screen = 0;
};
struct RawWindowHandle {
  uint64_t window = 0;
  uint64_t visual_id = 0;
};

}  // namespace orvane::window

namespace orvane::ui {

// What a task's RunWithHandle request receives: the X display and window.
struct RawWindowHandles {
  window::RawDisplayHandle display;
  window::RawWindowHandle window;
};

}  // namespace orvane::ui

namespace orvane::window {

using ui::RawWindowHandles;

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// The window thread's side of an embedded window. Releasing it tells the owner
// that the thread no longer holds its loop state.
class ParentHandle {
 public:
  ParentHandle(SharedFlag close_requested, SharedFlag is_running)
      : close_requested_(std::move(close_requested)), is_running_(std::move(is_running)) {}
  ParentHandle(ParentHandle&&) = default;
  ParentHandle& operator=(ParentHandle&&) = delete;
  ~ParentHandle() {
    if (is_running_) is_running_->store(false, std::memory_order_relaxed);
  }
  bool close_requested() const { return close_requested_->load(std::memory_order_relaxed); }

 private:
  SharedFlag close_requested_;
  SharedFlag is_running_;
};

// What the window's owner asks of an open window from its own thread (show,
// hide, transient owner, title, size); the window thread carries it out at its next
// pass, so the X connection stays the window thread's alone.
struct WindowRequests {
  std::shared_ptr<const WakeSignal> wake = std::make_shared<const WakeSignal>();
  std::mutex lock;
  std::optional<bool> visible;
  std::optional<uint32_t> transient_for;
  std::optional<std::string> title;
  std::optional<std::pair<uint32_t, uint32_t>> size;  // physical pixels
  std::atomic<bool> pending{false};

  void post_visible(bool v) {
    std::lock_guard g(lock);
    visible = v;
    pending.store(true, std::memory_order_release);
    wake->wake();
  }
  void post_transient_for(uint32_t owner) {
    std::lock_guard g(lock);
    transient_for = owner;
    pending.store(true, std::memory_order_release);
    wake->wake();
  }
  void post_title(std::string t) {
    std::lock_guard g(lock);
    title = std::move(t);
    pending.store(true, std::memory_order_release);
    wake->wake();
  }
  void post_size(uint32_t width, uint32_t height) {
    std::lock_guard g(lock);
    size = std::pair(width, height);
    pending.store(true, std::memory_order_release);
    wake->wake();
  }
};

inline constexpr std::chrono::nanoseconds kFrameInterval = std::chrono::milliseconds(15);
// How often a window whose handler wants no frames still looks: for what no
// wake announces (a value the audio thread changed, which may make no system
// call; a parent's close), at a pace that costs next to nothing.
inline constexpr std::chrono::nanoseconds kIdleLookInterval = std::chrono::milliseconds(200);

// Members are released in reverse order: the handler first, then the window
// with its connection, then the parent handle (which tells the owner that the
// thread is done).
struct EventLoop {
  std::optional<ParentHandle> parent_handle;
  X11Window window;
  std::unique_ptr<WindowHandler> handler;
  std::chrono::nanoseconds frame_interval = kFrameInterval;
  std::chrono::nanoseconds idle_interval = kIdleLookInterval;
  std::optional<std::pair<uint32_t, uint32_t>> pending_resize;
  std::shared_ptr<WindowRequests> requests;  // none: nobody asks
  bool running = false;
  bool editor_decides_close = false;  // the window manager's close is only a request
  // Automatic key repeat: the keys held down, and the last release (a
  // repeat without detectable auto-repeat is a release and a press at the
  // same time).
  std::array<bool, 256> keys_down{};
  uint8_t last_release_key = 0;
  uint32_t last_release_time = 0;
  ServerClock server_clock;  // the presses' times on the steady clock
};

}  // namespace orvane::window
