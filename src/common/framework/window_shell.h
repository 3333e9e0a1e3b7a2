// What the editor extension needs of the window shell: opening an editor window
// as a child of the host's window (set_parent) or as a floating window of its
// own (show), and closing it again.
//
// The shell installs its openers at start-up; until they are installed (or
// when opening fails) no window opens and the gui calls answer false.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/result.h"

namespace orvane {

enum class WindowScalePolicy : uint8_t {
  SystemScaleFactor,  // from the X resources or the screen
  ScaleFactor,        // the fixed factor in WindowOpenOptions::scale_factor
};

struct WindowOpenOptions {
  std::string title;
  double width = 0.0;   // logical pixels
  double height = 0.0;  // logical pixels
  // The sizes a window manager may give a top-level window (logical pixels);
  // 0: none asked for (the window's size is fixed by its editor alone).
  double min_width = 0.0;
  double min_height = 0.0;
  double max_width = 0.0;
  double max_height = 0.0;
  WindowScalePolicy scale = WindowScalePolicy::SystemScaleFactor;
  double scale_factor = 1.0;  // with ScaleFactor
};

struct ShellWindowSettings {
  WindowOpenOptions options;
  bool modifier_keys_only = false;
  bool redraw_every_frame = false;
  // The window manager's close button asks the editor (a close-request event
  // its subscriptions see) instead of closing the window; the editor closes
  // it by its own close action. The host destroying the editor still closes
  // at once.
  bool editor_decides_close = false;
};

// A flag several holders share; reads and writes are relaxed atomics.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;
// A new flag, set: an editor window being opened wants its first refresh.
SharedFlag new_open_flag();
// Asks the open editor holding `flag` for a refresh (audio-thread safe).
inline void raise_shared_flag(const SharedFlag& flag) {
  if (flag) flag->store(true, std::memory_order_relaxed);
}

// What an opener hands through the window thread to the editor.
struct EditorLaunch {
  ShellWindowSettings settings;
  std::shared_ptr<void> shared;         // the plug-in's shared state
  std::shared_ptr<void> second_shared;  // a second shared record, for plug-ins that have one
  SharedFlag refresh_flag;              // raised to ask the editor for a refresh
  std::string plugin_key;
  std::optional<uint32_t> transient_for;  // a floating window's owner, the host's window
};

// An open editor window owned by a plug-in instance. Destroying it asks the
// window to close and returns only after its window thread has ended. The
// requests below return at once; the window's thread carries them out within
// a frame.
class EditorWindow {
 public:
  virtual ~EditorWindow() = default;
  // False once the window has closed on its own (its thread is ending).
  virtual bool running() const { return true; }
  // Maps (show) or unmaps (hide) the same window.
  virtual void set_visible(bool visible) { (void)visible; }
  // Keeps a floating window above the host's window `owner` (X11 window id).
  virtual void set_transient_for(uint32_t owner) { (void)owner; }
  // The title a floating window shows.
  virtual void set_title(std::string title) { (void)title; }
  // The window's new size in physical pixels; the editor lays out again at
  // the matching logical size.
  virtual void set_size(uint32_t width, uint32_t height) {
    (void)width;
    (void)height;
  }
};

// The side of a window in physical pixels for a logical side at `scale`:
// rounded half away from zero and held to 1..32767, as X takes it. The size
// the host is told and the size the window takes both come from here.
uint32_t physical_window_length(double logical, double scale);

// The scale the system asks for (the X resources' Xft.dpi, else the screen's
// dpi over 96), from the source the window shell installs; 1 without one.
using SystemScaleSource = double (*)();
void set_system_scale_source(SystemScaleSource source);
double system_scale_factor();

// The size in pixels of the screen editors open on (0 x 0: not known), from
// the source the window shell installs; 0 x 0 without one.
struct ScreenSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
using ScreenSizeSource = ScreenSize (*)();
void set_screen_size_source(ScreenSizeSource source);
ScreenSize screen_size();

// What an editor leaves of the screen for the host's window around it: its
// title bar and toolbar, the window manager's frame, a desktop panel. Of the
// height the larger of 100 px and a tenth of the screen, of the width the
// larger of 40 px and a fiftieth (on 1920 x 1080: 1880 x 972 for the editor).
uint32_t editor_room(uint32_t screen_length, uint32_t least, uint32_t share);
ScreenSize editor_room(ScreenSize screen);

// The scale an editor of `logical_width` x `logical_height` opens at on a
// screen of `screen` pixels: `scale` when it fits in the room the screen
// leaves for it beside a host's frame (or the screen is not known), else the
// largest scale at which it does, so that neither the editor nor the host's
// frame around it lies off the screen. Never above `scale`.
double fitted_scale(double scale, double logical_width, double logical_height, ScreenSize screen);

// Opens an editor window as a child of the X11 window `parent`. Returns once
// the window exists, or an error when it cannot be opened.
using EditorWindowOpener = Result<std::unique_ptr<EditorWindow>> (*)(EditorLaunch launch, uint32_t parent);

// Opens a floating editor window and returns at once; `on_closed` runs on the
// window's thread when the window has closed by itself: its user closed it, or
// it failed to open. Closing it through its EditorWindow does not run it.
using FloatingWindowOpener = Result<std::unique_ptr<EditorWindow>> (*)(EditorLaunch launch,
                                                                       std::function<void()> on_closed);

// The drawing and X11 libraries every editor needs. When the module opens
// them on first use, it installs a check that opens them (once, from any
// thread) and answers why they cannot be opened; without a check they are
// linked in and always there. No editor code may run while the check fails:
// the editor extension refuses create, and the openers open nothing.
using EditorLibraryCheck = Result<void> (*)();
void set_editor_library_check(EditorLibraryCheck check);
Result<void> editor_libraries();

// Installs the openers (nullptr removes one). Thread-safe.
void set_editor_window_opener(EditorWindowOpener opener);
void set_floating_window_opener(FloatingWindowOpener opener);

// Whether an opener is installed, i.e. whether an editor of that kind can open.
bool editor_windows_available();
bool floating_windows_available();

// Open through the installed openers; an error when none is installed.
Result<std::unique_ptr<EditorWindow>> open_parented_window(EditorLaunch launch, uint32_t parent);
Result<std::unique_ptr<EditorWindow>> open_floating_window(EditorLaunch launch, std::function<void()> on_closed);

}  // namespace orvane
