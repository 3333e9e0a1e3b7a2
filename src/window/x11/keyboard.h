// X keyboard and pointer translation for a US layout: keycodes (Linux input
// codes plus 8) to physical key codes, physical keys to logical keys, key
// locations, and the X modifier and button numbers.
#pragma once

#include <cstdint>

#include "window/x11/records.h"

namespace orvane::window {

Code keycode_to_code(uint8_t keycode);
// Only Shift and NumLock of the modifiers matter; CapsLock changes no character.
Key key_to_char(Code code, Modifiers modifiers);
KeyLocation key_location(Code code);
// The X key-and-button mask of an event's state.
Modifiers modifiers_from_x_state(uint16_t state);
MouseButton mouse_button_from_x(uint8_t button);

}  // namespace orvane::window
