// The CPU compositor: rasterises a recorded frame with Cairo into a buffer of
// 32-bit pixels of the physical size (the layers laid out in logical pixels,
// drawn at the viewport's scale factor), redrawing only the region that
// differs from the frame the buffer already holds, and puts the buffer on an
// X11 window through MIT-SHM or, where that is missing, plain image requests
// in strips. Without a window the surface is headless: the same renderer,
// the pixels stay in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "ui/primitive.h"
#include "ui/renderer.h"

typedef struct _cairo cairo_t;
struct xcb_connection_t;

namespace orvane::ui {

enum class PresentError : uint8_t { Timeout, Outdated, Lost, OutOfMemory, Other };
const char* present_error_text(PresentError e);

struct Viewport {
  uint32_t physical_width = 0;
  uint32_t physical_height = 0;
  float scale = 1.0f;
  Size logical() const { return {physical_width / scale, physical_height / scale}; }
};

// X allows no drawable side beyond this.
inline constexpr uint32_t kMaxSurfaceSide = 32767;

// Where the pixels go on screen: an X window on the window thread's own
// connection.
struct X11Target {
  xcb_connection_t* connection = nullptr;
  uint32_t window = 0;
  bool allow_shm = true;  // false: plain image requests only
  size_t max_request_bytes = 0;  // a smaller request limit than the server's (0: the server's)
};

class CpuSurface {
 public:
  using Allocate = void* (*)(size_t bytes);

  // A headless surface, or one on `target`. Nothing is allocated until
  // configure().
  explicit CpuSurface(std::optional<X11Target> target = std::nullopt);
  ~CpuSurface();
  CpuSurface(const CpuSurface&) = delete;
  CpuSurface& operator=(const CpuSurface&) = delete;

  // Sizes the buffer (each side held to 1..32767). A failed allocation or
  // shared-memory attach leaves the surface without a buffer: Lost.
  std::optional<PresentError> configure(uint32_t width, uint32_t height);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const uint32_t* pixels() const { return pixels_; }
  bool has_buffer() const { return pixels_ != nullptr; }
  bool uses_shm() const;
  size_t last_request_bytes() const { return last_request_bytes_; }

  // Replaces the buffer allocation (for failure tests); null restores malloc.
  void set_allocator(Allocate allocate) { allocate_ = allocate; }

 private:
  friend class CpuCompositor;
  struct X11State;
  void release_buffer();
  std::optional<PresentError> put(int x, int y, int w, int h);

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t* pixels_ = nullptr;
  bool owned_by_malloc_ = false;
  Allocate allocate_ = nullptr;
  size_t last_request_bytes_ = 0;
  std::unique_ptr<X11State> x11_;

  // What the buffer holds: the frame last drawn into it.
  RecordedFrame history_;
  bool has_history_ = false;
  Color history_background_;
  float history_scale_ = 0.0f;
};

struct PresentStats {
  bool drew = false;          // something was rasterised
  Rectangle damage;           // the logical region redrawn
  uint32_t quads_copied = 0;  // rounded quads blended through kept coverage instead of filled
};

class QuadRasters;

class CpuCompositor {
 public:
  CpuCompositor();
  ~CpuCompositor();
  CpuCompositor(const CpuCompositor&) = delete;
  CpuCompositor& operator=(const CpuCompositor&) = delete;

  // Rasterises what the renderer recorded into the surface and shows it.
  std::optional<PresentError> present(Renderer& renderer, CpuSurface& surface, const Viewport& viewport,
                                      Color background);
  const PresentStats& last() const { return last_; }

 private:
  PresentStats last_;
  std::unique_ptr<QuadRasters> quads_;
};

// Draws a recorded frame (whose primitives the renderer checked for
// non-finite numbers) into a Cairo context set up in logical pixels at `scale`
// device pixels each, limited to `region`.
void rasterize(cairo_t* cr, const RecordedFrame& frame, TextEngine& text, const Rectangle& region, float scale);

}  // namespace orvane::ui
