// The input events the widget tree receives, as the platform's window shell
// delivers them: pointer, wheel, keys, the window's size, redraw, focus loss.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "ui/keys.h"

namespace orvane::ui::input {

// The modifier set.
namespace mods {
inline constexpr uint8_t kShift = 0x1;
inline constexpr uint8_t kControl = 0x2;
inline constexpr uint8_t kAlt = 0x4;
inline constexpr uint8_t kLogo = 0x8;
}  // namespace mods
using ModifierSet = uint8_t;

struct Button {
  enum class Kind : uint8_t { Left, Right, Middle, Other } kind = Kind::Left;
  uint16_t number = 0;  // for Other: 6 back, 7 forward, else the platform's number
  bool operator==(const Button&) const = default;
};

struct ModifiersChanged {
  ModifierSet modifiers = 0;
};
struct CursorMoved {
  float x = 0.0f;
  float y = 0.0f;
};
struct CursorEntered {};
struct CursorLeft {};
struct ButtonPressed {
  Button button;
  // When the button went down, where the window system says: a press read
  // late (the window thread busy drawing) still counts from when it happened.
  std::optional<std::chrono::steady_clock::time_point> at;
};
struct ButtonReleased {
  Button button;
};
// A wheel movement in lines; positive y is up and positive x right.
struct WheelScrolled {
  float x = 0.0f;
  float y = 0.0f;
};
struct KeyPressed {
  Key key;
  Key modified_key;
  Code physical_key = Code::Unidentified;
  KeyLocation location = KeyLocation::Standard;
  ModifierSet modifiers = 0;
  std::optional<std::string> text;
  bool repeat = false;  // made by the keyboard's automatic repeat
};
struct KeyReleased {
  Key key;
  Key modified_key;
  Code physical_key = Code::Unidentified;
  KeyLocation location = KeyLocation::Standard;
  ModifierSet modifiers = 0;
};
struct WindowResized {
  float width = 0.0f;  // logical pixels
  float height = 0.0f;
};
// The window must be drawn again (it was uncovered or mapped).
struct RedrawRequested {};
// A wheel movement measured in pixels (smooth scrolling) rather than in
// lines; positive y is up and positive x right, as for lines.
struct WheelScrolledPixels {
  float x = 0.0f;
  float y = 0.0f;
};
// The window lost the keyboard focus or the pointer grab (or was hidden): a
// gesture that a held button keeps open ends as on its release.
struct WindowUnfocused {};

using Kind =
    std::variant<ModifiersChanged, CursorMoved, CursorEntered, CursorLeft, ButtonPressed, ButtonReleased, WheelScrolled,
                 KeyPressed, KeyReleased, WindowResized, RedrawRequested, WheelScrolledPixels, WindowUnfocused>;

}  // namespace orvane::ui::input
