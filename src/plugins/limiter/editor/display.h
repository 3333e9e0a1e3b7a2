// The limiter's history display: the last 2048 history frames (256 samples
// each) scrolling from right to left, the gain reduction of each channel
// hanging from the top edge and, when chosen, the input ("Original") and
// output ("Processed") peak levels rising from the bottom, on one scale from
// 0 dB at the top to 60 dB of reduction (or -60 dB of level) at the bottom.
// The background and the grid are drawn once per size; the traces at every
// draw, reduced to about one point per pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "plugins/limiter/shared_state.h"
#include "ui/canvas.h"

namespace orvane::limiter {

// Where the plot lies across a canvas `width` wide: margins of a quarter of
// the width up to 8, the plot between them (at least 1 wide), and the
// pixels per history frame.
struct PlotGeometry {
  float margin = 0.0f;
  float width = 1.0f;
  float right = 0.0f;
  float scale = 0.0f;
};
PlotGeometry plot_geometry(float width);

// The frames a position shows (start..=last) and how many go into one
// point, for a plot `plot_width` wide. Points gather the frames of buckets
// that start at multiples of the step, so a bucket, once complete, holds the
// same frames at every later position.
struct HistorySpan {
  int64_t start = 0;
  int64_t last = 0;
  int64_t step = 1;
};
HistorySpan history_span(double position, float plot_width);

// The position shown by a picture drawn whole at `anchor` and then moved
// towards `target`: the furthest one not beyond the target that moves the
// picture by whole device columns of a plot `plot_width` wide drawn at
// `device_scale` (the anchor itself when the target is behind it).
double scrolled_position(double anchor, double target, float plot_width, float device_scale);

// The y of a reduction in dB and of a linear level on a canvas `height` high.
float reduction_y(float db, float height);
float level_y(float level, float height);

// The display position a tick moves to: at once to the first target and to
// any target behind it, else forward by dt x rate / 256 frames per second
// (at least 1 frame per second) without passing the target. The target is
// the engine's position less 8 frames, never below 0 (0 when not a number).
struct DisplayPosition {
  float position = 0.0f;
  bool valid = false;
};
DisplayPosition advance_display_position(DisplayPosition now, float engine_position, double dt_seconds,
                                         double sample_rate);

// The picture of the background and the traces as last drawn: the geometry
// handed to the renderer (whose kept pixels are what later frames move), the
// position it shows and what that picture was drawn for.
struct TracePicture {
  ui::Geometry drawn;
  ui::Size size;
  bool show_original = false;
  bool show_processed = false;
  bool stereo = false;
  double shown = 0.0;         // the position the picture shows
  double anchor = 0.0;        // where it was last drawn whole at `device_scale`
  int64_t columns = 0;        // device columns moved since
  float device_scale = 0.0f;  // 0: the kept pixels were not seen yet
  int64_t last = 0;           // the newest frame drawn
  int64_t step = 0;
  ui::FrameStore columns_frames;  // memory of the columns drawn again
};

// The canvas program.
struct LimiterDisplayState {
  ui::GeometryCache background;
  ui::GeometryCache grid;
  mutable TracePicture picture;  // draws see the state as const
};

class LimiterDisplay {
 public:
  using State = LimiterDisplayState;

  LimiterDisplay(std::shared_ptr<const LimiterShared> shared, double position, bool show_original, bool show_processed,
                 bool stereo)
      : shared_(std::move(shared)),
        position_(position),
        show_original_(show_original),
        show_processed_(show_processed),
        stereo_(stereo) {}

  void draw(const State& state, ui::Renderer&, const ui::Theme&, ui::Rectangle bounds, ui::Cursor,
            ui::CanvasOutput& out) const;
  ui::MouseInteraction mouse_interaction(const State&, ui::Rectangle, ui::Cursor) const {
    return ui::MouseInteraction::None;
  }

  // The trace layer alone, into a frame of the canvas's size.
  void draw_traces(ui::Frame& frame) const;

 private:
  struct Trace {
    bool reduction = false;
    int look = 0;
    std::vector<ui::Point> points;
  };
  // The points of every shown trace at `position` on a canvas of `size`, and
  // the bucket of their first point.
  int64_t collect(double position, ui::Size size, std::vector<Trace>& traces) const;
  // The same with the engine's write count `written`: frames the ring no
  // longer holds are no readings.
  int64_t collect_from(double position, ui::Size size, uint64_t written, std::vector<Trace>& traces) const;
  // The traces from their point `from` on (the lines' widths still taken
  // from the points before it).
  static void draw_collected(ui::Frame& frame, const std::vector<Trace>& traces, size_t from);
  // The background and the traces at the state's position: moved and drawn
  // again where they changed when the kept pixels allow it, else drawn whole.
  ui::Geometry picture(TracePicture& p, ui::Renderer& renderer, ui::Size size, const ui::CanvasOutput& out) const;

  std::shared_ptr<const LimiterShared> shared_;
  double position_;
  bool show_original_;
  bool show_processed_;
  bool stereo_;
};

// The program as a canvas of an editor whose messages are M: it takes no
// input.
template <typename M>
class LimiterDisplayProgram : public LimiterDisplay {
 public:
  using LimiterDisplay::LimiterDisplay;
  std::optional<ui::CanvasAction<M>> update(State&, const ui::Event&, ui::Rectangle, ui::Cursor) const {
    return std::nullopt;
  }
};

// The background and grid layers of a canvas of `size`.
void draw_limiter_background(ui::Frame& frame);
void draw_limiter_grid(ui::Frame& frame);

}  // namespace orvane::limiter
