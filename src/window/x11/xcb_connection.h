// One window thread's connection to the X server: the display, its XCB
// connection, the resource database, the cursor settings and the interned
// window-manager atoms. Opened and used by exactly one window thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/result.h"

struct _XDisplay;
struct xcb_connection_t;
struct xcb_screen_t;
struct xcb_xrm_database_t;
struct xcb_cursor_context_t;

namespace orvane::window {

enum class CursorRenderSupport : uint8_t { None, Static, Animated };

struct CursorContext {
  std::optional<std::string> theme;
  uint32_t root = 0;
  uint32_t picture_format = 0;  // 0: no RENDER
  uint32_t cursor_size = 0;
  CursorRenderSupport render_support = CursorRenderSupport::None;
};

// What the cursor settings are computed from; absent values are unset.
struct CursorSettingsInput {
  std::optional<std::string> env_theme;       // XCURSOR_THEME
  std::optional<std::string> env_size;        // XCURSOR_SIZE
  std::optional<std::string> resource_theme;  // Xcursor.theme
  std::optional<std::string> resource_size;   // Xcursor.size
  std::optional<std::string> resource_dpi;    // Xft.dpi
  uint16_t screen_width = 0;
  uint16_t screen_height = 0;
  uint32_t root = 0;
  uint32_t render_major = 0;
  uint32_t render_minor = 0;
  uint32_t picture_format = 0;
};
CursorContext read_x_resources(const CursorSettingsInput& in);

// An X resource's unsigned value: an optional "+", then decimal digits only,
// at most 4294967295.
std::optional<uint32_t> parse_x_unsigned(std::string_view text);

// The "Xft.dpi" value as a scale: dpi / 96, or an error when it is no unsigned
// integer.
Result<double> dpi_text_scale(std::string_view text);

// The scale a window opens at: the Xft.dpi scale when given and valid, 1.0 when
// it was present but unreadable, else the screen's vertical resolution / 96.
// A result that is not finite and positive (Xft.dpi 0, a screen 0 mm high) is
// 1.0. A result within 2 % of 1 (96 dpi measured from the screen's
// millimetres) is 1.0.
inline constexpr double kUnitScaleTolerance = 0.02;
double system_scale(const std::optional<Result<double>>& dpi_scale, uint16_t height_px, uint16_t height_mm);

struct WindowAtoms {
  uint32_t wm_protocols = 0;
  uint32_t wm_delete_window = 0;
};

struct VisualConfig {
  std::optional<uint32_t> colormap;
  uint32_t visual_id = 0;  // 0: copy from parent
  uint8_t depth = 0;       // 0: copy from parent
};

class XConnection {
 public:
  XConnection() = default;
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  XConnection(XConnection&& other) noexcept;
  XConnection& operator=(XConnection&& other) noexcept;
  ~XConnection();  // closes the display (and with it every server resource it made)

  xcb_connection_t* conn = nullptr;
  xcb_xrm_database_t* resources = nullptr;
  CursorContext cursor_context;
  _XDisplay* display = nullptr;
  int screen = 0;
  WindowAtoms atoms;
  // Cursor id per icon, filled on first use; 0 means no cursor was found.
  std::array<std::optional<uint32_t>, 33> cursor_cache{};
  xcb_cursor_context_t* cursor_loader = nullptr;

  xcb_screen_t* default_screen() const;
  std::optional<std::string> resource(const char* name) const;

 private:
  void release();
};

Result<XConnection> open_xcb_connection();

// Hands Xlib's global I/O error handler back (the library is being unloaded;
// every window has closed).
void release_io_error_handler();

// none: no Xft.dpi; an error: present but no unsigned integer.
std::optional<Result<double>> xft_dpi_scale(const XConnection& c);

Result<VisualConfig> select_argb_visual(XConnection& c);

}  // namespace orvane::window
