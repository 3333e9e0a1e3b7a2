// The editor runtime's input events, what the user interface receives, and
// the conversion of the window shell's events into them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "window/x11/records.h"

namespace orvane::window::input {

// The runtime's modifier set.
namespace mods {
inline constexpr uint8_t kShift = 0x1;
inline constexpr uint8_t kControl = 0x2;
inline constexpr uint8_t kAlt = 0x4;
inline constexpr uint8_t kLogo = 0x8;
}  // namespace mods
using ModifierSet = uint8_t;

struct Button {
  enum class Kind : uint8_t { Left, Right, Middle, Other } kind = Kind::Left;
  uint16_t number = 0;  // for Other: 6 back, 7 forward, else the X number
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
};
struct ButtonReleased {
  Button button;
};
struct WheelScrolled {
  float x = 0.0f;  // lines
  float y = 0.0f;
};
struct KeyPressed {
  Key key;
  Key modified_key;
  Code physical_key = Code::Unidentified;
  KeyLocation location = KeyLocation::Standard;
  ModifierSet modifiers = 0;
  std::optional<std::string> text;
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

using Kind = std::variant<ModifiersChanged, CursorMoved, CursorEntered, CursorLeft, ButtonPressed, ButtonReleased,
                          WheelScrolled, KeyPressed, KeyReleased, WindowResized, RedrawRequested>;

struct InputEvent {
  uint64_t window_id = 0;
  Kind kind;
};

ModifierSet runtime_modifiers(Modifiers shell);

// Appends what `event` means to the user interface. `last_modifiers` is the
// runtime's last-known modifier set, updated here; with `modifier_keys_only`
// keys reach the interface only as modifier changes.
void convert_window_event(WindowEvent event, std::vector<InputEvent>& out, ModifierSet& last_modifiers,
                          bool modifier_keys_only, uint64_t window_id);

}  // namespace orvane::window::input
