// An editor window's frames on screen: the toolkit's CPU compositor draws
// what the renderer recorded into a buffer of the window's physical size and
// the window's pixel output puts it on the window (through shared memory
// where the X server offers it).
// Only what changed since the buffer's last frame is drawn again and put on
// the window; an unchanged frame puts nothing, unless the window was
// uncovered since, when it is put again undrawn. Without a window the sink
// is headless: the same drawing, the pixels stay in memory.
#pragma once

#include <memory>
#include <optional>

#include "ui/compositor.h"
#include "window/runtime/editor_runtime.h"
#include "window/x11/pixel_output.h"
#include "window/x11/window_record.h"

namespace orvane::window {

class CompositorSink final : public FrameSink {
 public:
  // On `target`, or headless when none.
  explicit CompositorSink(std::optional<X11Target> target = std::nullopt);
  // On the window, through the window thread's own connection.
  static std::unique_ptr<CompositorSink> on_window(const X11Window& window);

  void configure(const Viewport& viewport) override;
  Outcome present_frame(ui::Renderer& renderer, const Viewport& viewport, ui::Color background) override;
  void recreate(const Viewport& viewport) override;
  void exposed() override;

  // What the last presentation drew (nothing when the frame was unchanged).
  const ui::PresentStats& last() const { return compositor_.last(); }
  // The surface, once a frame needed one.
  const ui::CpuSurface* surface() const { return surface_.get(); }
  // Surfaces made so far (the first and every one after a loss).
  int surfaces_made() const { return surfaces_made_; }

 private:
  void make_surface(const Viewport& viewport);

  std::optional<X11Target> target_;
  std::unique_ptr<ui::CpuSurface> surface_;
  ui::CpuCompositor compositor_;
  int surfaces_made_ = 0;
};

}  // namespace orvane::window
