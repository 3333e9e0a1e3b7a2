#include "window/x11/cursor.h"

#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>

#include <array>
#include <cstring>
#include <vector>

namespace orvane::window {

namespace {

struct CursorRow {
  std::array<const char*, 2> names;
  size_t count;
};

constexpr CursorRow kRows[kMouseCursorCount] = {
    {{"left_ptr", nullptr}, 1},              // Default
    {{"hand2", "hand1"}, 2},                 // Pointer
    {{"closedhand", "grabbing"}, 2},         // Grabbing
    {{"question_arrow", nullptr}, 1},        // Help
    {{nullptr, nullptr}, 0},                 // Hidden
    {{"text", "xterm"}, 2},                  // Text
    {{"vertical-text", nullptr}, 1},         // VerticalText
    {{"watch", nullptr}, 1},                 // Wait
    {{"left_ptr_watch", nullptr}, 1},        // Progress
    {{"crossed_circle", nullptr}, 1},        // NotAllowed
    {{"no-drop", "crossed_circle"}, 2},      // NoDrop
    {{"zoom-in", nullptr}, 1},               // ZoomIn
    {{"zoom-out", nullptr}, 1},              // ZoomOut
    {{"link", nullptr}, 1},                  // Alias
    {{"copy", nullptr}, 1},                  // Copy
    {{"move", nullptr}, 1},                  // Move
    {{"all-scroll", nullptr}, 1},            // AllScroll
    {{"plus", nullptr}, 1},                  // Cell
    {{"crosshair", nullptr}, 1},             // Crosshair
    {{"right_side", nullptr}, 1},            // ResizeEast
    {{"top_side", nullptr}, 1},              // ResizeNorth
    {{"top_right_corner", nullptr}, 1},      // ResizeNorthEast
    {{"top_left_corner", nullptr}, 1},       // ResizeNorthWest
    {{"bottom_side", nullptr}, 1},           // ResizeSouth
    {{"bottom_right_corner", nullptr}, 1},   // ResizeSouthEast
    {{"bottom_left_corner", nullptr}, 1},    // ResizeSouthWest
    {{"left_side", nullptr}, 1},             // ResizeWest
    {{"h_double_arrow", nullptr}, 1},        // ResizeEastWest
    {{"v_double_arrow", nullptr}, 1},        // ResizeNorthSouth
    {{"bd_double_arrow", "size_bdiag"}, 2},  // ResizeDiagonalB
    {{"fd_double_arrow", "size_fdiag"}, 2},  // ResizeDiagonalF
    {{"split_h", "h_double_arrow"}, 2},      // ResizeColumn
    {{"split_v", "v_double_arrow"}, 2},      // ResizeRow
};

uint32_t load_named(XConnection& c, const char* name) {
  if (c.cursor_loader == nullptr) return 0;
  return xcb_cursor_load_cursor(c.cursor_loader, name);
}

uint32_t invisible_cursor(XConnection& c) {
  xcb_screen_t* screen = c.default_screen();
  if (screen == nullptr) return 0;
  const uint32_t pixmap = xcb_generate_id(c.conn);
  const uint32_t cursor = xcb_generate_id(c.conn);
  if (pixmap == static_cast<uint32_t>(-1) || cursor == static_cast<uint32_t>(-1)) return 0;
  xcb_create_pixmap(c.conn, 1, pixmap, screen->root, 1, 1);
  xcb_create_cursor(c.conn, cursor, pixmap, pixmap, 0, 0, 0, 0, 0, 0, 0, 0);
  xcb_free_pixmap(c.conn, pixmap);
  return xcb_connection_has_error(c.conn) ? 0 : cursor;
}

uint32_t resolve(XConnection& c, MouseCursor icon) {
  if (icon == MouseCursor::Hidden) return invisible_cursor(c);
  for (const char* name : cursor_names(icon)) {
    if (const uint32_t id = load_named(c, name); id != 0) return id;
  }
  if (icon == MouseCursor::Default) return 0;
  return load_named(c, "left_ptr");
}

}  // namespace

std::span<const char* const> cursor_names(MouseCursor icon) {
  const CursorRow& row = kRows[static_cast<size_t>(icon)];
  return {row.names.data(), row.count};
}

void set_mouse_cursor(X11Window& window, MouseCursor icon) {
  if (icon == window.mouse_cursor) return;
  if (static_cast<size_t>(icon) >= static_cast<size_t>(kMouseCursorCount)) return;
  XConnection& c = window.connection;
  std::optional<uint32_t>& cached = c.cursor_cache[static_cast<size_t>(icon)];
  if (!cached.has_value()) cached = resolve(c, icon);
  if (*cached != 0) {
    const uint32_t value = *cached;
    xcb_change_window_attributes(c.conn, window.window_id, XCB_CW_CURSOR, &value);
    xcb_flush(c.conn);
  }
  window.mouse_cursor = icon;
}

}  // namespace orvane::window
