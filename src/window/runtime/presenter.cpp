#include "window/runtime/presenter.h"

#include <utility>

namespace orvane::window {

namespace {

ui::Viewport compositor_viewport(const Viewport& v) { return ui::Viewport{v.physical_width, v.physical_height, v.scale}; }

}  // namespace

FrameSink::Outcome present_outcome(const std::optional<ui::PresentError>& error) {
  if (!error) return FrameSink::Outcome::Presented;
  switch (*error) {
    case ui::PresentError::Timeout: return FrameSink::Outcome::Timeout;
    case ui::PresentError::Outdated: return FrameSink::Outcome::Outdated;
    case ui::PresentError::Lost: return FrameSink::Outcome::Lost;
    case ui::PresentError::OutOfMemory: return FrameSink::Outcome::OutOfMemory;
    case ui::PresentError::Other: return FrameSink::Outcome::Other;
  }
  return FrameSink::Outcome::Other;
}

CompositorSink::CompositorSink(std::optional<ui::X11Target> target) : target_(std::move(target)) {}

std::unique_ptr<CompositorSink> CompositorSink::on_window(const X11Window& window) {
  ui::X11Target target;
  target.connection = window.connection.conn;
  target.window = window.window_id;
  return std::make_unique<CompositorSink>(target);
}

// The surface (and its X resources) is made when the first frame needs it,
// so a window whose editor never started holds none.
void CompositorSink::make_surface(const Viewport& viewport) {
  surface_.reset();
  surface_ = std::make_unique<ui::CpuSurface>(target_);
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
  return present_outcome(compositor_.present(renderer, *surface_, compositor_viewport(viewport), background));
}

void CompositorSink::recreate(const Viewport& viewport) { make_surface(viewport); }

}  // namespace orvane::window
