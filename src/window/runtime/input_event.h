// The conversion of the window shell's events into the toolkit's input
// events, tagged with the window they came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/input.h"
#include "window/x11/records.h"

namespace orvane::window::input {

// The events are the toolkit's own: the conversion below produces exactly
// what the widget tree reads.
namespace mods = ui::input::mods;
using ui::input::Button;
using ui::input::ButtonPressed;
using ui::input::ButtonReleased;
using ui::input::CursorEntered;
using ui::input::CursorLeft;
using ui::input::CursorMoved;
using ui::input::KeyPressed;
using ui::input::KeyReleased;
using ui::input::Kind;
using ui::input::ModifierSet;
using ui::input::ModifiersChanged;
using ui::input::RedrawRequested;
using ui::input::WheelScrolled;
using ui::input::WheelScrolledPixels;
using ui::input::WindowResized;
using ui::input::WindowUnfocused;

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
