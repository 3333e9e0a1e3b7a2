#include "window/x11/xcb_connection.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/render.h>
#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xcb_xrm.h>
#include <xcb/xcbext.h>

// Xlib names a macro None; our cursor-support value of that name wins here.
#undef None

#include <cmath>
#include <mutex>
#include <set>
#include <cstdlib>
#include <utility>

namespace orvane::window {

namespace {

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// A broken connection inside an Xlib call must end only this window, never the
// process: Xlib's default handlers print and call exit(). The exit handler is
// per display; the I/O error handler is global, so ours answers for our
// displays and hands every other display to the handler it replaced.
void keep_process_on_io_error(Display*, void*) {}

std::mutex g_displays_lock;
std::set<Display*>& our_displays() {
  static std::set<Display*> displays;
  return displays;
}
XIOErrorHandler g_previous_io_handler = nullptr;
bool g_io_handler_installed = false;

int io_error_handler(Display* display) {
  {
    std::lock_guard g(g_displays_lock);
    if (our_displays().count(display) != 0) return 0;
  }
  return g_previous_io_handler != nullptr ? g_previous_io_handler(display) : 0;
}

void adopt_display(Display* display) {
  std::lock_guard g(g_displays_lock);
  our_displays().insert(display);
  if (!g_io_handler_installed) {
    g_previous_io_handler = XSetIOErrorHandler(io_error_handler);
    g_io_handler_installed = true;
  }
}

void forget_display(Display* display) {
  std::lock_guard g(g_displays_lock);
  our_displays().erase(display);
}

uint32_t find_argb_picture_format(const xcb_render_query_pict_formats_reply_t* formats) {
  xcb_render_pictforminfo_iterator_t it = xcb_render_query_pict_formats_formats_iterator(formats);
  for (; it.rem > 0; xcb_render_pictforminfo_next(&it)) {
    const xcb_render_pictforminfo_t& f = *it.data;
    if (f.type != XCB_RENDER_PICT_TYPE_DIRECT || f.depth != 32) continue;
    const xcb_render_directformat_t& d = f.direct;
    if (d.red_shift == 16 && d.red_mask == 0xff && d.green_shift == 8 && d.green_mask == 0xff && d.blue_shift == 0 &&
        d.blue_mask == 0xff && d.alpha_shift == 24 && d.alpha_mask == 0xff)
      return f.id;
  }
  return 0;
}

}  // namespace

std::optional<uint32_t> parse_x_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(ch - '0');
    if (v > 0xffffffffull) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

Result<double> dpi_text_scale(std::string_view text) {
  const auto dpi = parse_x_unsigned(text);
  if (!dpi) return make_error("Xft.dpi is not an unsigned integer: \"" + std::string(text) + "\"");
  return static_cast<double>(*dpi) / 96.0;
}

double system_scale(const std::optional<Result<double>>& dpi_scale, uint16_t height_px, uint16_t height_mm) {
  double scale = 1.0;
  if (dpi_scale.has_value()) {
    scale = dpi_scale->ok() ? dpi_scale->value() : 1.0;
  } else {
    scale = static_cast<double>(height_px) * 25.4 / static_cast<double>(height_mm) / 96.0;
  }
  if (!std::isfinite(scale) || !(scale > 0.0)) return 1.0;
  // A screen that reports a size in millimetres a little off its true one
  // (96 dpi read as 95.85) draws at 1, not a pixel or two under the size.
  if (std::abs(scale - 1.0) <= kUnitScaleTolerance) return 1.0;
  return scale;
}

CursorContext read_x_resources(const CursorSettingsInput& in) {
  CursorContext c;
  if (in.env_theme) {
    c.theme = in.env_theme;
  } else if (in.resource_theme) {
    c.theme = in.resource_theme;
  }
  const auto resource_number = [](const std::optional<std::string>& text) -> uint32_t {
    if (!text) return 0;
    return parse_x_unsigned(*text).value_or(0);
  };
  std::optional<uint32_t> env_size = in.env_size ? parse_x_unsigned(*in.env_size) : std::nullopt;
  if (env_size) {
    c.cursor_size = *env_size;
  } else if (const uint32_t s = resource_number(in.resource_size); s != 0) {
    c.cursor_size = s;
  } else if (const uint32_t dpi = resource_number(in.resource_dpi); dpi != 0) {
    c.cursor_size = static_cast<uint32_t>(static_cast<uint64_t>(dpi) * 16 / 72);
  } else {
    c.cursor_size = std::min(in.screen_width, in.screen_height) / 48u;
  }
  if (in.render_major >= 1 || in.render_minor >= 8) {
    c.render_support = CursorRenderSupport::Animated;
  } else if (in.render_minor >= 5) {
    c.render_support = CursorRenderSupport::Static;
  } else {
    c.render_support = CursorRenderSupport::None;
  }
  c.root = in.root;
  c.picture_format = in.picture_format;
  return c;
}

XConnection::XConnection(XConnection&& other) noexcept { *this = std::move(other); }

XConnection& XConnection::operator=(XConnection&& other) noexcept {
  if (this == &other) return *this;
  release();
  conn = std::exchange(other.conn, nullptr);
  resources = std::exchange(other.resources, nullptr);
  cursor_context = std::move(other.cursor_context);
  display = std::exchange(other.display, nullptr);
  screen = other.screen;
  atoms = other.atoms;
  cursor_cache = other.cursor_cache;
  cursor_loader = std::exchange(other.cursor_loader, nullptr);
  return *this;
}

XConnection::~XConnection() { release(); }

void XConnection::release() {
  // The display goes first: closing it closes the XCB connection the loader and
  // the database were made on, and frees the server's side of everything.
  if (display != nullptr) {
    XCloseDisplay(display);
    forget_display(display);
  }
  display = nullptr;
  conn = nullptr;
  if (cursor_loader != nullptr) xcb_cursor_context_free(cursor_loader);
  cursor_loader = nullptr;
  if (resources != nullptr) xcb_xrm_database_free(resources);
  resources = nullptr;
}

xcb_screen_t* XConnection::default_screen() const {
  if (conn == nullptr) return nullptr;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i)
    if (i == screen) return it.data;
  return nullptr;
}

std::optional<std::string> XConnection::resource(const char* name) const {
  if (resources == nullptr) return std::nullopt;
  char* value = nullptr;
  if (xcb_xrm_resource_get_string(resources, name, "", &value) < 0 || value == nullptr) return std::nullopt;
  std::string out(value);
  std::free(value);
  return out;
}

Result<XConnection> open_xcb_connection() {
  XConnection c;
  c.display = XOpenDisplay(nullptr);
  if (c.display == nullptr) return make_error("cannot open the X display");
  XSetIOErrorExitHandler(c.display, keep_process_on_io_error, nullptr);
  adopt_display(c.display);
  c.conn = XGetXCBConnection(c.display);
  if (c.conn == nullptr) return make_error("the X display has no XCB connection");
  if (xcb_connection_has_error(c.conn)) return make_error("the X connection failed");
  c.screen = XDefaultScreen(c.display);
  xcb_screen_t* screen = c.default_screen();
  if (screen == nullptr) return make_error("the default screen is not in the server's screen list");
  XSetEventQueueOwner(c.display, XCBOwnsEventQueue);

  // Both atoms are asked before either reply is awaited.
  const xcb_intern_atom_cookie_t protocols = xcb_intern_atom(c.conn, 0, 12, "WM_PROTOCOLS");
  const xcb_intern_atom_cookie_t del = xcb_intern_atom(c.conn, 0, 16, "WM_DELETE_WINDOW");
  xcb_intern_atom_reply_t* pr = xcb_intern_atom_reply(c.conn, protocols, nullptr);
  xcb_intern_atom_reply_t* dr = xcb_intern_atom_reply(c.conn, del, nullptr);
  if (pr != nullptr) c.atoms.wm_protocols = pr->atom;
  if (dr != nullptr) c.atoms.wm_delete_window = dr->atom;
  const bool atoms_ok = pr != nullptr && dr != nullptr;
  std::free(pr);
  std::free(dr);
  if (!atoms_ok) return make_error("interning the window-manager atoms failed");

  // The resource database: RESOURCE_MANAGER of screen 0, else the user's
  // resource files, then XENVIRONMENT (or .Xdefaults-<host>).
  c.resources = xcb_xrm_database_from_default(c.conn);
  if (c.resources == nullptr) return make_error("reading the X resources failed");

  CursorSettingsInput in;
  // An extension record of our own, as for MIT-SHM (pixel_output.cpp).
  static xcb_extension_t render_extension{"RENDER", 0};
  if (const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c.conn, &render_extension);
      ext != nullptr && ext->present) {
    const auto version_cookie = xcb_render_query_version(c.conn, 0, 8);
    const auto formats_cookie = xcb_render_query_pict_formats(c.conn);
    xcb_render_query_version_reply_t* version = xcb_render_query_version_reply(c.conn, version_cookie, nullptr);
    xcb_render_query_pict_formats_reply_t* formats =
        xcb_render_query_pict_formats_reply(c.conn, formats_cookie, nullptr);
    const bool ok = version != nullptr && formats != nullptr;
    if (ok) {
      in.render_major = version->major_version;
      in.render_minor = version->minor_version;
      in.picture_format = find_argb_picture_format(formats);
    }
    std::free(version);
    std::free(formats);
    if (!ok) return make_error("querying the RENDER extension failed");
  }
  in.env_theme = env_text("XCURSOR_THEME");
  in.env_size = env_text("XCURSOR_SIZE");
  in.resource_theme = c.resource("Xcursor.theme");
  in.resource_size = c.resource("Xcursor.size");
  in.resource_dpi = c.resource("Xft.dpi");
  in.screen_width = screen->width_in_pixels;
  in.screen_height = screen->height_in_pixels;
  in.root = screen->root;
  c.cursor_context = read_x_resources(in);
  // The theme lookup itself (search path, inheritance, sizes, core font) is
  // libxcb-cursor's; without it cursors stay as inherited.
  if (xcb_cursor_context_new(c.conn, screen, &c.cursor_loader) < 0) c.cursor_loader = nullptr;
  return c;
}

void release_io_error_handler() {
  std::lock_guard g(g_displays_lock);
  if (!g_io_handler_installed) return;
  // Put back what we replaced, unless somebody replaced us in turn.
  const XIOErrorHandler current = XSetIOErrorHandler(g_previous_io_handler);
  if (current != io_error_handler) XSetIOErrorHandler(current);
  g_io_handler_installed = false;
}

std::optional<Result<double>> xft_dpi_scale(const XConnection& c) {
  const auto value = c.resource("Xft.dpi");
  if (!value) return std::nullopt;
  return dpi_text_scale(*value);
}

Result<VisualConfig> select_argb_visual(XConnection& c) {
  xcb_screen_t* screen = c.default_screen();
  if (screen == nullptr) return make_error("no default screen");
  for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
    if (d.data->depth != 32) continue;
    for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR) continue;
      const uint32_t id = xcb_generate_id(c.conn);
      if (id == static_cast<uint32_t>(-1)) return make_error("no X resource id left for a colormap");
      xcb_create_colormap(c.conn, XCB_COLORMAP_ALLOC_NONE, id, screen->root, v.data->visual_id);
      if (xcb_connection_has_error(c.conn)) return make_error("the X connection failed");
      return VisualConfig{id, v.data->visual_id, 32};
    }
  }
  return VisualConfig{};
}

}  // namespace orvane::window
