// Mouse cursors from the user's Xcursor theme, one lookup per icon and
// connection.
#pragma once

#include <span>
#include <string_view>

#include "window/x11/window_record.h"

namespace orvane::window {

// The theme names tried for an icon, in order ("left_ptr" is the last resort
// of every row); empty for Hidden, which is drawn invisible.
std::span<const char* const> cursor_names(MouseCursor icon);

void set_mouse_cursor(X11Window& window, MouseCursor icon);

}  // namespace orvane::window
