#include "plugins/limiter/editor/display.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/base/numeric.h"

namespace orvane::limiter {

namespace {

constexpr ui::Color kBackground{0.098f, 0.098f, 0.106f, 1.0f};
constexpr float kTraceWidth = 1.2f;

struct TraceLook {
  ui::Color fill;
  ui::Color stroke;
};
constexpr TraceLook kReductionLook{{1.0f, 0.16f, 0.12f, 0.08f}, {1.0f, 0.18f, 0.14f, 0.46f}};
constexpr TraceLook kInputLook{{0.72f, 0.74f, 0.78f, 0.05f}, {0.78f, 0.80f, 0.84f, 0.34f}};
constexpr TraceLook kOutputLook{{0.48f, 0.50f, 0.55f, 0.05f}, {0.56f, 0.58f, 0.64f, 0.30f}};

// The trace of one ring: its points from the oldest bucket to the newest,
// filled towards `base_y` and stroked.
void draw_trace(ui::Frame& frame, const std::vector<ui::Point>& points, float base_y, const TraceLook& look) {
  if (points.empty()) return;
  frame.fill(ui::Path::build([&](ui::PathBuilder& b) {
               b.move_to(points.front());
               for (size_t i = 1; i < points.size(); ++i) b.line_to(points[i]);
               b.line_to({points.back().x, base_y});
               b.line_to({points.front().x, base_y});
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
               b.move_to({points[0].x, points[0].y - half(0)});
               for (size_t i = 1; i < n; ++i) b.line_to({points[i].x, points[i].y - half(i)});
               for (size_t i = n; i-- > 0;) b.line_to({points[i].x, points[i].y + half(i)});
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

HistorySpan history_span(float position, float plot_width) {
  HistorySpan s;
  const int64_t i = std::isnan(position) ? 0 : saturating_cast<int64_t>(std::floor(position));
  s.start = std::max<int64_t>(i > std::numeric_limits<int64_t>::min() + 2048 ? i - 2048 : 0, 0);
  s.last = i < std::numeric_limits<int64_t>::max() ? i + 1 : i;
  const int64_t count = std::max<int64_t>(s.last - s.start + 1, 1);
  const int64_t px = std::max<int64_t>(saturating_cast<int64_t>(std::ceil(plot_width)), 2);
  s.step = std::max<int64_t>((count + px - 1) / px, 1);
  return s;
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

void LimiterDisplay::draw_traces(ui::Frame& frame) const {
  // A position that is not a number places nothing: the frame keeps its
  // background and grid.
  if (!shared_ || !std::isfinite(position_)) return;
  const float h = frame.height();
  const PlotGeometry g = plot_geometry(frame.width());
  const HistorySpan span = history_span(position_, g.width);
  std::vector<ui::Point> points;
  points.reserve(static_cast<size_t>((span.last - span.start) / span.step + 2));
  auto trace = [&](HistoryRing ring, bool reduction, const TraceLook& look) {
    points.clear();
    const auto& values = shared_->history[ring];
    for (int64_t a = span.start; a <= span.last;) {
      const int64_t e = std::min(a + span.step - 1, span.last);
      float v = 0.0f;
      for (int64_t f = a; f <= e; ++f) {
        const float x = values[static_cast<uint64_t>(f) % kHistoryColumns].load(std::memory_order_relaxed);
        // A value that is not finite is no reading: the bucket is drawn
        // from the others.
        if (std::isfinite(x) && x > v) v = x;
      }
      const float x = g.right - (position_ - static_cast<float>(a + e) * 0.5f) * g.scale;
      points.push_back({x, reduction ? reduction_y(v, h) : level_y(v, h)});
      if (e == span.last) break;
      a = e + 1;
    }
    draw_trace(frame, points, reduction ? 0.0f : h, look);
  };
  const int channels = stereo_ ? 2 : 1;
  for (int c = 0; c < channels; ++c) trace(c == 0 ? kReductionLeft : kReductionRight, true, kReductionLook);
  if (show_original_)
    for (int c = 0; c < channels; ++c) trace(c == 0 ? kInputLeft : kInputRight, false, kInputLook);
  if (show_processed_)
    for (int c = 0; c < channels; ++c) trace(c == 0 ? kOutputLeft : kOutputRight, false, kOutputLook);
}

void LimiterDisplay::draw(const State& state, ui::Renderer&, const ui::Theme&, ui::Rectangle bounds, ui::Cursor,
                          ui::CanvasOutput& out) const {
  const ui::Size size = bounds.size();
  if (!(size.width >= 1.0f && size.height >= 1.0f)) return;
  out.draw(state.background.draw(size, [](ui::Frame& f) { draw_limiter_background(f); }));
  ui::Frame traces = out.frame(size);
  draw_traces(traces);
  out.draw(std::move(traces).into_geometry());
  out.draw(state.grid.draw(size, [](ui::Frame& f) { draw_limiter_grid(f); }));
}

}  // namespace orvane::limiter
