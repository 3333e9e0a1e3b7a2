#include "window/x11/pixel_output.h"

#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace orvane::window {

namespace {

// Checks that the window's visual stores 32-bit pixels with red, green and
// blue where Cairo's ARGB32 puts them, in this machine's byte order.
bool window_pixel_layout(xcb_connection_t* c, uint32_t window, uint8_t& depth) {
  xcb_get_window_attributes_reply_t* attrs =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  xcb_get_geometry_reply_t* geom = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  bool ok = false;
  if (attrs != nullptr && geom != nullptr) {
    depth = geom->depth;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const bool little = std::endian::native == std::endian::little;
    const bool byte_order_ok = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) == little;
    bool bpp32 = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
      if (it.data->depth == depth) bpp32 = it.data->bits_per_pixel == 32;
    }
    bool masks = false;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem && !masks; xcb_screen_next(&s)) {
      for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem && !masks; xcb_depth_next(&d)) {
        if (d.data->depth != depth) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
          if (v.data->visual_id != attrs->visual) continue;
          masks = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                  v.data->green_mask == 0x00ff00 && v.data->blue_mask == 0x0000ff;
          break;
        }
      }
    }
    ok = byte_order_ok && bpp32 && masks && (depth == 24 || depth == 32);
  }
  free(attrs);
  free(geom);
  return ok;
}

}  // namespace

X11PixelOutput::X11PixelOutput(const X11Target& target) : target_(target) {
  xcb_connection_t* c = target.connection;
  layout_ok_ = window_pixel_layout(c, target.window, depth_);
  gc_ = xcb_generate_id(c);
  xcb_create_gc(c, gc_, target.window, 0, nullptr);
  if (target.allow_shm) {
    // An extension record of our own: xcb keeps the server's answer per
    // record, and libxcb-shm's own (xcb_shm_id) is data, which the module
    // cannot reach through the drawing libraries it opens on first use.
    static xcb_extension_t shm_extension{"MIT-SHM", 0};
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &shm_extension);
    if (ext != nullptr && ext->present) {
      xcb_shm_query_version_reply_t* v = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
      shm_available_ = v != nullptr;
      free(v);
    }
  }
}

X11PixelOutput::~X11PixelOutput() {
  xcb_free_gc(target_.connection, gc_);
  xcb_flush(target_.connection);
}

bool X11PixelOutput::lost() const { return xcb_connection_has_error(target_.connection) != 0; }

// Waits until the server has handled every request sent so far (and so read
// the shared buffer).
void X11PixelOutput::wait_idle() {
  if (!server_reading_) return;
  free(xcb_get_input_focus_reply(target_.connection, xcb_get_input_focus(target_.connection), nullptr));
  server_reading_ = false;
}

uint32_t* X11PixelOutput::make_buffer(uint32_t /*width*/, uint32_t /*height*/, size_t bytes) {
  if (!shm_available_ || shm_addr_ != nullptr) return nullptr;
  xcb_connection_t* c = target_.connection;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id >= 0) {
    void* addr = shmat(id, nullptr, 0);
    if (addr != reinterpret_cast<void*>(-1)) {
      const uint32_t seg = xcb_generate_id(c);
      xcb_generic_error_t* err = xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<uint32_t>(id), 0));
      shmctl(id, IPC_RMID, nullptr);
      if (err == nullptr) {
        shm_seg_ = seg;
        shm_addr_ = addr;
        return static_cast<uint32_t*>(addr);
      }
      free(err);
      shmdt(addr);
    } else {
      shmctl(id, IPC_RMID, nullptr);
    }
  }
  // No shared segment on this server (remote, or out of segments): plain
  // image requests from here on.
  shm_available_ = false;
  return nullptr;
}

void X11PixelOutput::free_buffer(uint32_t* pixels) {
  if (shm_addr_ == nullptr || pixels != shm_addr_) return;
  wait_idle();
  xcb_shm_detach(target_.connection, shm_seg_);
  xcb_flush(target_.connection);
  // Detaching is a request: the server may still hold the segment until it
  // has handled it; the segment was marked for removal at attach, so it goes
  // when both sides have let go.
  shmdt(shm_addr_);
  shm_addr_ = nullptr;
}

ui::PresentOutcome X11PixelOutput::put(const uint32_t* pixels, uint32_t width, uint32_t height, int x, int y, int w,
                                       int h) {
  if (!layout_ok_) return ui::PresentOutcome::Other;
  xcb_connection_t* c = target_.connection;
  if (xcb_connection_has_error(c)) return ui::PresentOutcome::Lost;
  if (shm_addr_ != nullptr && pixels == shm_addr_) {
    xcb_shm_put_image(c, target_.window, gc_, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                      static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(w),
                      static_cast<uint16_t>(h), static_cast<int16_t>(x), static_cast<int16_t>(y), depth_,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shm_seg_, 0);
    server_reading_ = true;
    xcb_flush(c);
    return xcb_connection_has_error(c) ? ui::PresentOutcome::Lost : ui::PresentOutcome::Presented;
  }
  // Whole rows in strips that each fit in one request.
  size_t max_request = static_cast<size_t>(xcb_get_maximum_request_length(c)) * 4u;
  if (target_.max_request_bytes != 0) max_request = std::min(max_request, target_.max_request_bytes);
  const size_t header = 24;  // a PutImage request's fixed part
  const size_t row_bytes = static_cast<size_t>(width) * 4u;
  if (max_request <= header + row_bytes) return ui::PresentOutcome::Lost;
  const size_t rows_per_strip = (max_request - header) / row_bytes;
  for (int row = y; row < y + h;) {
    const int rows = static_cast<int>(std::min<size_t>(rows_per_strip, static_cast<size_t>(y + h - row)));
    const auto* data = reinterpret_cast<const uint8_t*>(pixels + static_cast<size_t>(row) * width);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, target_.window, gc_, static_cast<uint16_t>(width),
                  static_cast<uint16_t>(rows), 0, static_cast<int16_t>(row), 0, depth_,
                  static_cast<uint32_t>(rows * row_bytes), data);
    row += rows;
  }
  xcb_flush(c);
  return xcb_connection_has_error(c) ? ui::PresentOutcome::Lost : ui::PresentOutcome::Presented;
}

std::unique_ptr<ui::CpuSurface> make_window_surface(const X11Target& target) {
  return std::make_unique<ui::CpuSurface>(std::make_unique<X11PixelOutput>(target));
}

}  // namespace orvane::window
