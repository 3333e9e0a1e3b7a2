// The CPU compositor: rasterises a recorded frame with Cairo into a buffer of
// 32-bit pixels of the physical size (the layers laid out in logical pixels,
// drawn at the viewport's scale factor), redrawing only the region that
// differs from the frame the buffer already holds, and hands the redrawn
// rectangle to the surface's pixel output (the platform's window, which may
// lend the buffer itself, as shared memory). Without an output the surface is
// headless: the same renderer, the pixels stay in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "ui/primitive.h"
#include "ui/renderer.h"

typedef struct _cairo cairo_t;

namespace orvane::ui {

// Presented, or why a frame did not reach the window: Outdated (the surface
// no longer fits the viewport: configure it again), Lost (the surface is
// gone: make it again), Timeout and Other (try again next frame),
// OutOfMemory (give up on this window).
enum class PresentOutcome : uint8_t { Presented, Lost, Outdated, Timeout, OutOfMemory, Other };
const char* present_outcome_name(PresentOutcome outcome);

// The window's size: physical pixels, logical pixels and the factor between.
struct Viewport {
  uint32_t physical_width = 0;
  uint32_t physical_height = 0;
  float logical_width = 0.0f;
  float logical_height = 0.0f;
  float scale = 1.0f;

  Viewport() = default;
  // From the physical size (a non-positive scale counts as 1).
  Viewport(uint32_t width, uint32_t height, float scale_factor)
      : physical_width(width), physical_height(height), scale(scale_factor > 0.0f ? scale_factor : 1.0f) {
    logical_width = static_cast<float>(width) / scale;
    logical_height = static_cast<float>(height) / scale;
  }
  static Viewport from_physical(uint32_t width, uint32_t height, float scale) { return {width, height, scale}; }
  Size logical() const { return {logical_width, logical_height}; }
  bool has_area() const { return physical_width > 0 && physical_height > 0; }
};

// No drawable side beyond this (the X protocol's limit, the strictest).
inline constexpr uint32_t kMaxSurfaceSide = 32767;

// Where a surface's pixels go on screen; the platform's window shell provides
// it. Called on the thread that draws.
class PixelOutput {
 public:
  virtual ~PixelOutput() = default;
  // A buffer of `bytes` for width x height pixels that the output shows
  // without copying (shared memory), or null: the surface allocates its own.
  virtual uint32_t* make_buffer(uint32_t width, uint32_t height, size_t bytes) = 0;
  // Gives back a buffer of make_buffer, once the output stopped reading it.
  virtual void free_buffer(uint32_t* pixels) = 0;
  // Waits until the output no longer reads the buffer (before drawing in it).
  virtual void wait_idle() = 0;
  // Shows the rectangle (x, y, w, h) of the width x height buffer.
  virtual PresentOutcome put(const uint32_t* pixels, uint32_t width, uint32_t height, int x, int y, int w, int h) = 0;
  // The output can show nothing any more (its connection broke).
  virtual bool lost() const = 0;
};

class CpuSurface {
 public:
  using Allocate = void* (*)(size_t bytes);

  // A headless surface, or one shown through `output`. Nothing is allocated
  // until configure().
  explicit CpuSurface(std::unique_ptr<PixelOutput> output = nullptr);
  ~CpuSurface();
  CpuSurface(const CpuSurface&) = delete;
  CpuSurface& operator=(const CpuSurface&) = delete;

  // Sizes the buffer (each side held to 1..32767). A failed allocation or
  // lost output leaves the surface without a buffer: Lost.
  PresentOutcome configure(uint32_t width, uint32_t height);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const uint32_t* pixels() const { return pixels_; }
  bool has_buffer() const { return pixels_ != nullptr; }
  // The buffer is the output's own (shared memory), not an allocation.
  bool uses_output_buffer() const { return from_output_; }
  size_t last_request_bytes() const { return last_request_bytes_; }

  // Replaces the buffer allocation (for failure tests); null restores malloc.
  void set_allocator(Allocate allocate) { allocate_ = allocate; }

  // The window lost what it showed (uncovered, mapped again): the next
  // presentation puts the whole buffer, changed or not. Otherwise a frame
  // puts only the regions it redrew, and an unchanged frame puts nothing.
  void output_invalidated() { put_all_ = true; }
  // Rectangles handed to the output so far.
  uint64_t puts() const { return puts_; }

 private:
  friend class CpuCompositor;
  void release_buffer();
  PresentOutcome put(int x, int y, int w, int h);

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t* pixels_ = nullptr;
  bool owned_by_malloc_ = false;
  bool from_output_ = false;
  Allocate allocate_ = nullptr;
  size_t last_request_bytes_ = 0;
  std::unique_ptr<PixelOutput> output_;

  bool put_all_ = true;  // the output shows nothing of the buffer yet
  uint64_t puts_ = 0;

  // What the buffer holds: the frame last drawn into it.
  RecordedFrame history_;
  bool has_history_ = false;
  Color history_background_;
  float history_scale_ = 0.0f;
};

struct PresentStats {
  bool drew = false;          // something was rasterised
  bool put = false;           // something went to the output
  Rectangle damage;           // the box around the logical regions redrawn
  uint32_t regions = 0;       // how many separate regions were redrawn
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
  PresentOutcome present(Renderer& renderer, CpuSurface& surface, const Viewport& viewport, Color background);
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
