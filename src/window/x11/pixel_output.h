// A window's pixel output on X11: the compositor's buffer shown through
// MIT-SHM (the buffer is a shared segment the server reads) or, where that is
// missing, plain image requests in strips that each fit in one request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ui/compositor.h"

struct xcb_connection_t;

namespace orvane::window {

// An X window on the window thread's own connection.
struct X11Target {
  xcb_connection_t* connection = nullptr;
  uint32_t window = 0;
  bool allow_shm = true;         // false: plain image requests only
  size_t max_request_bytes = 0;  // a smaller request limit than the server's (0: the server's)
};

class X11PixelOutput final : public ui::PixelOutput {
 public:
  explicit X11PixelOutput(const X11Target& target);
  ~X11PixelOutput() override;
  X11PixelOutput(const X11PixelOutput&) = delete;
  X11PixelOutput& operator=(const X11PixelOutput&) = delete;

  uint32_t* make_buffer(uint32_t width, uint32_t height, size_t bytes) override;
  void free_buffer(uint32_t* pixels) override;
  void wait_idle() override;
  ui::PresentOutcome put(const uint32_t* pixels, uint32_t width, uint32_t height, int x, int y, int w, int h) override;
  bool lost() const override;

 private:
  X11Target target_;
  uint32_t gc_ = 0;
  uint8_t depth_ = 0;
  bool layout_ok_ = false;
  bool shm_available_ = false;
  // The shared segment holding the buffer, when MIT-SHM is used.
  uint32_t shm_seg_ = 0;
  void* shm_addr_ = nullptr;
  bool server_reading_ = false;  // a put was sent whose completion was not yet awaited
};

// A surface shown on `target`.
std::unique_ptr<ui::CpuSurface> make_window_surface(const X11Target& target);

}  // namespace orvane::window
