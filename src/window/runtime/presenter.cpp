#include "window/runtime/presenter.h"

#include <utility>

namespace orvane::window {

CompositorSink::CompositorSink(std::optional<X11Target> target) : target_(std::move(target)) {}

std::unique_ptr<CompositorSink> CompositorSink::on_window(const X11Window& window) {
  X11Target target;
  target.connection = window.connection.conn;
  target.window = window.window_id;
  return std::make_unique<CompositorSink>(target);
}

// The surface (and its X resources) is made when the first frame needs it,
// so a window whose editor never started holds none.
void CompositorSink::make_surface(const Viewport& viewport) {
  surface_.reset();
  surface_ = target_ ? make_window_surface(*target_) : std::make_unique<ui::CpuSurface>();
  ++surfaces_made_;
  // A failed configuration leaves the surface without a buffer; presenting
  // then reports it lost and the runtime makes it again.
  (void)surface_->configure(viewport.physical_width, viewport.physical_height);
}

void CompositorSink::configure(const Viewport& viewport) {
  if (!surface_) {
    make_surface(viewport);
    return;
  }
  (void)surface_->configure(viewport.physical_width, viewport.physical_height);
}

FrameSink::Outcome CompositorSink::present_frame(ui::Renderer& renderer, const Viewport& viewport,
                                                 ui::Color background) {
  if (!surface_) make_surface(viewport);
  return compositor_.present(renderer, *surface_, viewport, background);
}

void CompositorSink::recreate(const Viewport& viewport) { make_surface(viewport); }

void CompositorSink::exposed() {
  if (surface_) surface_->output_invalidated();
}

}  // namespace orvane::window
