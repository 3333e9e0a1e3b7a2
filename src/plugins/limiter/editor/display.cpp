#include "plugins/limiter/editor/display.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "common/base/numeric.h"
#include "ui/compositor.h"
#include "ui/kept_pixels.h"

namespace orvane::limiter {

namespace {

constexpr ui::Color kBackground{0.098f, 0.098f, 0.106f, 1.0f};
constexpr float kTraceWidth = 1.2f;

struct TraceLook {
  ui::Color fill;
  ui::Color stroke;
};
enum Look { kReductionLook, kInputLook, kOutputLook };
constexpr TraceLook kLooks[3] = {
    {{1.0f, 0.16f, 0.12f, 0.08f}, {1.0f, 0.18f, 0.14f, 0.46f}},
    {{0.72f, 0.74f, 0.78f, 0.05f}, {0.78f, 0.80f, 0.84f, 0.34f}},
    {{0.48f, 0.50f, 0.55f, 0.05f}, {0.56f, 0.58f, 0.64f, 0.30f}},
};

// The trace of one ring from its point `from` to the newest, filled towards
// `base_y` and stroked. Every point's line width comes from its neighbours,
// so the part drawn from a later point is, right of that point, the very
// shape the whole trace has there.
void draw_trace(ui::Frame& frame, const std::vector<ui::Point>& points, size_t from, float base_y,
                const TraceLook& look) {
  if (from >= points.size()) return;
  frame.fill(ui::Path::build([&](ui::PathBuilder& b) {
               b.move_to(points[from]);
               for (size_t i = from + 1; i < points.size(); ++i) b.line_to(points[i]);
               b.line_to({points.back().x, base_y});
               b.line_to({points[from].x, base_y});
               b.close();
             }),
             look.fill);
  // The line as a ribbon of its width around the points, filled at once: a
  // trace is a function of x, and a ribbon rasterises several times faster
  // than a stroke with a join at every point.
  const size_t n = points.size();
  auto half = [&](size_t i) {
    const ui::Point a = points[i == 0 ? 0 : i - 1], b = points[i + 1 < n ? i + 1 : n - 1];
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float slope = dx > 1e-3f ? std::abs(dy / dx) : 8.0f;
    return 0.5f * kTraceWidth * std::sqrt(1.0f + std::min(slope, 8.0f) * std::min(slope, 8.0f));
  };
  frame.fill(ui::Path::build([&](ui::PathBuilder& b) {
               b.move_to({points[from].x, points[from].y - half(from)});
               for (size_t i = from + 1; i < n; ++i) b.line_to({points[i].x, points[i].y - half(i)});
               for (size_t i = n; i-- > from;) b.line_to({points[i].x, points[i].y + half(i)});
               b.close();
             }),
             look.stroke);
}

}  // namespace

PlotGeometry plot_geometry(float width) {
  PlotGeometry g;
  g.margin = std::min(0.25f * width, 8.0f);
  g.width = std::max(width - 2.0f * g.margin, 1.0f);
  g.right = g.margin + g.width;
  g.scale = g.width / 2047.0f;
  return g;
}

HistorySpan history_span(double position, float plot_width) {
  HistorySpan s;
  const int64_t i = std::isnan(position) ? 0 : saturating_cast<int64_t>(std::floor(position));
  s.start = std::max<int64_t>(i > std::numeric_limits<int64_t>::min() + 2048 ? i - 2048 : 0, 0);
  s.last = i < std::numeric_limits<int64_t>::max() ? i + 1 : i;
  const int64_t count = std::max<int64_t>(s.last - s.start + 1, 1);
  const int64_t px = std::max<int64_t>(saturating_cast<int64_t>(std::ceil(plot_width)), 2);
  s.step = std::max<int64_t>((count + px - 1) / px, 1);
  return s;
}

double scrolled_position(double anchor, double target, float width, float device_scale) {
  const double per_frame = static_cast<double>(plot_geometry(width).scale) * device_scale;
  if (!(target > anchor) || !(per_frame > 0.0) || !std::isfinite(target - anchor)) return anchor;
  // A hair of slack, so a target that lies on a column does not lose it to
  // rounding.
  const double columns = std::floor((target - anchor) * per_frame + 1e-7);
  return anchor + columns / per_frame;
}

float reduction_y(float db, float height) { return height * std::clamp(db / 60.0f, 0.0f, 1.0f); }

float level_y(float level, float height) {
  const float db = std::clamp(level > 0.0f ? 20.0f * std::log10(level) : -60.0f, -60.0f, 0.0f);
  return height * (-db / 60.0f);
}

DisplayPosition advance_display_position(DisplayPosition now, float engine_position, double dt_seconds,
                                         double sample_rate) {
  float target = engine_position - 8.0f;
  if (!(target >= 0.0f)) target = 0.0f;  // below 0, or not a number
  if (!std::isfinite(target)) target = 0.0f;
  if (!now.valid || !std::isfinite(now.position) || target < now.position) return {target, true};
  const float rate = std::max(static_cast<float>(sample_rate) * 0.00390625f, 1.0f);
  const double dt = std::isfinite(dt_seconds) && dt_seconds > 0.0 ? dt_seconds : 0.0;
  const float step = static_cast<float>(dt * (std::isfinite(rate) ? rate : 1.0f));
  return {std::min(now.position + step, target), true};
}

void draw_limiter_background(ui::Frame& frame) { frame.fill_rectangle({0, 0}, frame.size(), kBackground); }

void draw_limiter_grid(ui::Frame& frame) {
  const float w = frame.width(), h = frame.height();
  const PlotGeometry g = plot_geometry(w);
  frame.fill_rectangle({0, 0}, {g.margin, h}, kBackground);
  frame.fill_rectangle({std::max(w - g.margin, 0.0f), 0}, {g.margin, h}, kBackground);
  for (float d : {-60.0f, -45.0f, -30.0f, -15.0f, 0.0f}) {
    const float y = h * (-d / 60.0f);
    const ui::Color c = d == 0.0f ? ui::Color{0.85f, 0.87f, 0.90f, 0.28f} : ui::Color{0.72f, 0.76f, 0.82f, 0.12f};
    frame.stroke(ui::Path::line({0, y}, {w, y}), ui::Stroke{c, 1.0f});
  }
  for (int k = 1; k <= 7; ++k) {
    const float x = static_cast<float>(k) * w * 0.125f;
    frame.stroke(ui::Path::line({x, 0}, {x, h}), ui::Stroke{{0.72f, 0.76f, 0.82f, 0.10f}, 1.0f});
  }
}

int64_t LimiterDisplay::collect(double position, ui::Size size, std::vector<Trace>& traces) const {
  // The ring keeps the newest kHistoryColumns frames: a span reaching
  // further back (it covers 2050 frames, and the engine has written a few
  // frames past the position shown) would read the oldest of them from
  // slots newer frames have taken. Those frames are left out; a write that
  // lands during the reads moves the limit, and the reads are done again.
  uint64_t written = shared_->history_write.load(std::memory_order_acquire);
  int64_t first = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    first = collect_from(position, size, written, traces);
    std::atomic_thread_fence(std::memory_order_acquire);
    const uint64_t now = shared_->history_write.load(std::memory_order_relaxed);
    if (now == written) break;
    written = now;
  }
  return first;
}

int64_t LimiterDisplay::collect_from(double position, ui::Size size, uint64_t written,
                                     std::vector<Trace>& traces) const {
  traces.clear();
  const float h = size.height;
  const PlotGeometry g = plot_geometry(size.width);
  const HistorySpan span = history_span(position, g.width);
  const int64_t newest = span.last / span.step;
  // The oldest frame the ring still holds: the span's newest frame and the
  // engine's newest one each keep the kHistoryColumns frames up to them.
  constexpr int64_t kRing = kHistoryColumns;
  constexpr int64_t kLowest = std::numeric_limits<int64_t>::min() + kRing;
  int64_t oldest = std::max(span.start, span.last > kLowest ? span.last - (kRing - 1) : span.start);
  if (written > static_cast<uint64_t>(kRing)) {
    const uint64_t from = written - static_cast<uint64_t>(kRing);
    oldest = std::max(oldest, from > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                                  ? std::numeric_limits<int64_t>::max()
                                  : static_cast<int64_t>(from));
  }
  // The traces begin at the first bucket that holds a frame the ring still
  // has: a bucket of lost frames only would read as silence, a false point
  // at the plot's left edge.
  const int64_t first = std::min(std::max(span.start, oldest) / span.step, newest);
  auto trace = [&](HistoryRing ring, bool reduction, int look) {
    Trace& t = traces.emplace_back();
    t.reduction = reduction;
    t.look = look;
    t.points.reserve(static_cast<size_t>(newest - first + 1));
    const auto& values = shared_->history[ring];
    for (int64_t b = first; b <= newest; ++b) {
      const int64_t a = std::max(b * span.step, span.start), e = std::min(b * span.step + span.step - 1, span.last);
      float v = 0.0f;
      for (int64_t f = std::max(a, oldest); f <= e; ++f) {
        const float x = values[static_cast<uint64_t>(f) % kHistoryColumns].load(std::memory_order_relaxed);
        // A value that is not finite is no reading: the bucket is drawn
        // from the others.
        if (std::isfinite(x) && x > v) v = x;
      }
      // In double: the same bucket lands the same fraction of a pixel from
      // the right edge at every position the picture is moved to.
      const double x = static_cast<double>(g.right) - (position - static_cast<double>(a + e) * 0.5) * g.scale;
      t.points.push_back({static_cast<float>(x), reduction ? reduction_y(v, h) : level_y(v, h)});
    }
  };
  const int channels = stereo_ ? 2 : 1;
  for (int c = 0; c < channels; ++c) trace(c == 0 ? kReductionLeft : kReductionRight, true, kReductionLook);
  if (show_original_)
    for (int c = 0; c < channels; ++c) trace(c == 0 ? kInputLeft : kInputRight, false, kInputLook);
  if (show_processed_)
    for (int c = 0; c < channels; ++c) trace(c == 0 ? kOutputLeft : kOutputRight, false, kOutputLook);
  return first;
}

void LimiterDisplay::draw_collected(ui::Frame& frame, const std::vector<Trace>& traces, size_t from) {
  for (const Trace& t : traces) draw_trace(frame, t.points, from, t.reduction ? 0.0f : frame.height(), kLooks[t.look]);
}

void LimiterDisplay::draw_traces(ui::Frame& frame) const {
  // A position that is not a number places nothing: the frame keeps its
  // background and grid.
  if (!shared_ || !std::isfinite(position_)) return;
  std::vector<Trace> traces;
  collect(position_, frame.size(), traces);
  draw_collected(frame, traces, 0);
}

ui::Geometry LimiterDisplay::picture(TracePicture& p, ui::Renderer& renderer, ui::Size size,
                                     const ui::CanvasOutput& out) const {
  const PlotGeometry g = plot_geometry(size.width);
  std::vector<Trace> traces;
  const bool same_look = p.drawn && p.size == size && p.show_original == show_original_ &&
                         p.show_processed == show_processed_ && p.stereo == stereo_;
  const std::optional<std::pair<int, int>> kept = same_look ? ui::kept_pixels_size(p.drawn->raster) : std::nullopt;
  if (kept) {
    const ui::GeometryRaster& raster = p.drawn->raster;
    // Pixels kept at a scale not seen before were drawn whole at the
    // position shown: columns count from there.
    if (raster.scale != p.device_scale) {
      p.anchor = p.shown;
      p.columns = 0;
      p.device_scale = raster.scale;
    }
    const double shown = scrolled_position(p.anchor, position_, size.width, raster.scale);
    const double per_frame = static_cast<double>(g.scale) * raster.scale;
    const int64_t columns = saturating_cast<int64_t>(std::round((shown - p.anchor) * per_frame));
    const int64_t moved = columns - p.columns;
    if (moved == 0 && position_ >= p.shown) return p.drawn;  // not a whole column on yet
    const HistorySpan span = history_span(shown, g.width);
    const int width = kept->first;
    if (moved > 0 && moved < width && span.step == p.step) {
      const int64_t first = collect(shown, size, traces);
      // The bucket of the newest frame drawn may have grown: from two points
      // before it (whose line widths it changes) every column is drawn
      // again, and so are the columns the move brought in.
      const double dev_x0 = raster.phase_x;
      auto device_x = [&](size_t i) { return dev_x0 + static_cast<double>(traces[0].points[i].x) * raster.scale; };
      const int64_t changed = p.last / span.step - first;
      int redraw_from = static_cast<int>(width - moved);
      if (!traces.empty() && changed - 2 < static_cast<int64_t>(traces[0].points.size())) {
        const double x = changed >= 2 ? device_x(static_cast<size_t>(changed - 2)) : 0.0;
        redraw_from = std::clamp(static_cast<int>(std::floor(x)), 0, redraw_from);
      }
      // The traces from the last point a whole pixel left of the first
      // column drawn again, so that those columns get all they cross.
      size_t from = 0;
      if (!traces.empty())
        for (size_t i = std::min<size_t>(static_cast<size_t>(std::max<int64_t>(changed, 0)), traces[0].points.size());
             i-- > 0;)
          if (device_x(i) <= redraw_from - 1.0) {
            from = i;
            break;
          }

      // Those columns cleared and drawn as the whole picture was: the
      // background, then the traces.
      ui::Frame columns_frame = p.columns_frames.frame(size);
      columns_frame.fill_rectangle({0, 0}, size, kBackground);
      draw_collected(columns_frame, traces, from);
      ui::scroll_kept_pixels(raster, static_cast<int>(moved), redraw_from, std::move(columns_frame).into_geometry(),
                             renderer.text());

      // The whole picture as well, for a compositor that draws it at another
      // scale or offset than the pixels moved here.
      ui::Frame whole_frame = out.frame(size);
      whole_frame.fill_rectangle({0, 0}, size, kBackground);
      draw_collected(whole_frame, traces, 0);
      ui::Geometry next = std::move(whole_frame).into_geometry();
      next->raster.surface = p.drawn->raster.surface;
      next->raster.scale = raster.scale;
      next->raster.phase_x = raster.phase_x;
      next->raster.phase_y = raster.phase_y;
      next->raster.draws = 2;
      p.drawn = next;
      p.shown = shown;
      p.columns = columns;
      p.last = span.last;
      return next;
    }
  }
  // Drawn whole; the compositor keeps the pixels it rasterises (a geometry
  // it counts as drawn before), which later frames move.
  collect(position_, size, traces);
  ui::Frame whole_frame = out.frame(size);
  whole_frame.fill_rectangle({0, 0}, size, kBackground);
  draw_collected(whole_frame, traces, 0);
  ui::Geometry next = std::move(whole_frame).into_geometry();
  next->raster.draws = 2;
  p.drawn = next;
  p.size = size;
  p.show_original = show_original_;
  p.show_processed = show_processed_;
  p.stereo = stereo_;
  p.shown = p.anchor = position_;
  p.columns = 0;
  p.device_scale = 0.0f;
  const HistorySpan span = history_span(position_, g.width);
  p.last = span.last;
  p.step = span.step;
  return next;
}

void LimiterDisplay::draw(const State& state, ui::Renderer& renderer, const ui::Theme&, ui::Rectangle bounds,
                          ui::Cursor, ui::CanvasOutput& out) const {
  const ui::Size size = bounds.size();
  if (!(size.width >= 1.0f && size.height >= 1.0f)) return;
  if (!shared_ || !std::isfinite(position_)) {
    // A position that is not a number places nothing: the background and
    // the grid alone, and the next picture is drawn whole.
    state.picture.drawn.reset();
    out.draw(state.background.draw(size, [](ui::Frame& f) { draw_limiter_background(f); }));
  } else {
    out.draw(picture(state.picture, renderer, size, out));
  }
  out.draw(state.grid.draw(size, [](ui::Frame& f) { draw_limiter_grid(f); }));
}

}  // namespace orvane::limiter
