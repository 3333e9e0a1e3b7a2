// The stereo processor's scope: the snapshot of output samples the processor
// publishes after every block, drawn as a half-disc vectorscope of samples
// ("Polar Sample"), a half-disc rose of the level per stereo angle ("Polar
// Level") or a Lissajous figure in a diamond ("Lissajous"). It keeps no trace
// of earlier frames and takes no input. The background and grid of each kind
// of scope are drawn once per size; the snapshot at every frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "plugins/stereo/shared_state.h"
#include "ui/canvas.h"

namespace orvane::stereo {

enum ScopeMode : uint8_t { kPolarSample = 0, kPolarLevel = 1, kLissajous = 2 };

struct PolarFrame {
  float center_x = 0.0f;
  float center_y = 0.0f;
  float radius_x = 0.0f;
  float radius_y = 0.0f;
};
struct LissajousFrame {
  float center_x = 0.0f;
  float center_y = 0.0f;
  float half_size = 0.0f;
};

// The half disc standing on a baseline 20 px above the bottom: four rings,
// three spokes, the baseline and the centre line; returns its centre and
// radius.
PolarFrame polar_scope_grid(ui::Frame& frame, float width, float height);
// The centred square's quarter lines and the diamond through its sides'
// midpoints; returns its centre and half side.
LissajousFrame lissajous_scope_grid(ui::Frame& frame, float width, float height);

// The snapshot as one copy: the copy is kept only when the sequence was even
// before it and unchanged after it; otherwise (a write under way) the empty
// snapshot. Samples that are not finite count as silence.
void take_scope_snapshot(const ScopeSnapshot& scope, ScopeData& out);

// The angle bin (0 left, 64 straight up, 128 right) of a sample pair.
int polar_level_bin(float left, float right);

// The whole picture of a snapshot in a frame of the canvas's size.
void draw_stereo_scope(ui::Frame& frame, const ScopeData& data, uint8_t mode);

class StereoScope {
 public:
  // The backgrounds with their grids, and where their grids lie.
  struct State {
    ui::GeometryCache polar;
    ui::GeometryCache lissajous;
    mutable PolarFrame polar_frame;
    mutable LissajousFrame lissajous_frame;
  };

  StereoScope(std::shared_ptr<const StereoShared> shared, uint8_t mode) : shared_(std::move(shared)), mode_(mode) {}

  void draw(const State&, ui::Renderer&, const ui::Theme&, ui::Rectangle bounds, ui::Cursor,
            ui::CanvasOutput& out) const;
  ui::MouseInteraction mouse_interaction(const State&, ui::Rectangle, ui::Cursor) const {
    return ui::MouseInteraction::None;
  }

 private:
  std::shared_ptr<const StereoShared> shared_;
  uint8_t mode_;
};

// The scope as the canvas of an editor whose messages are M.
template <typename M>
class StereoScopeProgram : public StereoScope {
 public:
  using StereoScope::StereoScope;
  std::optional<ui::CanvasAction<M>> update(State&, const ui::Event&, ui::Rectangle, ui::Cursor) const {
    return std::nullopt;
  }
};

}  // namespace orvane::stereo
