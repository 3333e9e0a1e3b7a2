// The records the window shell's modules hand to one another: a window's sizes
// and scale, cursor icons, the events delivered to a window's handler, and the
// handler interface itself. Nothing here needs an X connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "ui/keys.h"

namespace orvane::window {

// The key values are the toolkit's: the shell produces what widgets read.
using ui::Code;
using ui::code_name;
using ui::Key;
using ui::KeyLocation;
using ui::named_key_name;
using ui::NamedKey;

struct X11Window;

struct WindowInfo {
  double logical_width = 0.0;
  double logical_height = 0.0;
  uint32_t physical_width = 0;
  uint32_t physical_height = 0;
  double scale = 1.0;        // physical pixels per logical pixel
  double scale_recip = 1.0;  // 1 / scale
};

// Cursor icons; what each shows is the cursor module's table.
enum class MouseCursor : uint8_t {
  Default,
  Pointer,
  Grabbing,
  Help,
  Hidden,
  Text,
  VerticalText,
  Wait,
  Progress,
  NotAllowed,
  NoDrop,
  ZoomIn,
  ZoomOut,
  Alias,
  Copy,
  Move,
  AllScroll,
  Cell,
  Crosshair,
  ResizeEast,
  ResizeNorth,
  ResizeNorthEast,
  ResizeNorthWest,
  ResizeSouth,
  ResizeSouthEast,
  ResizeSouthWest,
  ResizeWest,
  ResizeEastWest,
  ResizeNorthSouth,
  ResizeDiagonalB,
  ResizeDiagonalF,
  ResizeColumn,
  ResizeRow,
};
inline constexpr int kMouseCursorCount = 33;

// Modifier flags; the shell sets only these six.
namespace modifier {
inline constexpr uint32_t kAlt = 0x1;
inline constexpr uint32_t kCapsLock = 0x4;
inline constexpr uint32_t kControl = 0x8;
inline constexpr uint32_t kMeta = 0x40;
inline constexpr uint32_t kNumLock = 0x80;
inline constexpr uint32_t kShift = 0x200;
}  // namespace modifier
using Modifiers = uint32_t;

struct MouseButton {
  enum class Kind : uint8_t { Left, Middle, Right, Back, Forward, Other } kind = Kind::Left;
  uint8_t number = 0;  // the X button number, for Other
  bool operator==(const MouseButton&) const = default;
};

struct ScrollLines {
  float x = 0.0f;  // positive: a step to the right
  float y = 0.0f;  // positive: a step up
  bool operator==(const ScrollLines&) const = default;
};

struct CursorMoved {
  double x = 0.0;  // logical pixels from the window's top-left corner
  double y = 0.0;
  Modifiers modifiers = 0;
};
struct ButtonPressed {
  MouseButton button;
  Modifiers modifiers = 0;
  std::optional<std::chrono::steady_clock::time_point> at{};  // when it went down
};
struct ButtonReleased {
  MouseButton button;
  Modifiers modifiers = 0;
};
struct WheelScrolled {
  ScrollLines delta;
  Modifiers modifiers = 0;
};
struct CursorEntered {};
struct CursorLeft {};
using MouseEvent = std::variant<CursorMoved, ButtonPressed, ButtonReleased, WheelScrolled, CursorEntered, CursorLeft>;

enum class KeyState : uint8_t { Down, Up };
struct KeyboardEvent {
  KeyState state = KeyState::Down;
  Key key = NamedKey::Unidentified;
  Code code = Code::Unidentified;
  KeyLocation location = KeyLocation::Standard;
  Modifiers modifiers = 0;  // the state before the key went down or up, as X reports it
  bool repeat = false;      // a press the keyboard's automatic repeat made
  bool composing = false;
};

struct Resized {
  WindowInfo info;
};
struct WillClose {};
// The window manager asked to close a window whose editor decides: nothing
// closes unless the editor then asks to.
struct CloseRequest {};
// Part of the window became visible again and must be drawn.
struct Exposed {};
// The window lost the keyboard focus or the pointer grab, or was unmapped: a
// button held in it will not be released there.
struct FocusLost {};
using WindowStateEvent = std::variant<Resized, WillClose, Exposed, FocusLost, CloseRequest>;

using WindowEvent = std::variant<MouseEvent, KeyboardEvent, WindowStateEvent>;

inline bool is_will_close(const WindowEvent& event) {
  const auto* state = std::get_if<WindowStateEvent>(&event);
  return state != nullptr && std::holds_alternative<WillClose>(*state);
}

enum class EventStatus : uint8_t { Captured, Ignored };

// A window's event handler; owned by the window's event loop.
class WindowHandler {
 public:
  virtual ~WindowHandler() = default;
  virtual void on_frame(X11Window& window) = 0;
  virtual EventStatus on_event(X11Window& window, WindowEvent event) = 0;
  // Whether the next frame tick is wanted (something moves or waits for a
  // frame). Without, the loop sleeps until an event or a wake comes, looking
  // in at the idle pace.
  virtual bool wants_frames() const { return true; }
};

// Physical pixels for a logical length: rounded half away from zero, held to
// the unsigned 32-bit range (NaN gives 0).
uint32_t physical_length(double logical, double scale);

}  // namespace orvane::window
