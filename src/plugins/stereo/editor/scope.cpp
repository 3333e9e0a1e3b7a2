#include "plugins/stereo/editor/scope.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace orvane::stereo {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

ui::Stroke stroke(float r, float g, float b, float a, float width) { return ui::Stroke{{r, g, b, a}, width}; }

// The stereo angle of a pair (0 mono, negative when the left channel leads,
// folded to the upper half disc) and its magnitude.
struct Polar {
  float theta;
  float magnitude;
};
Polar polar_of(float left, float right) {
  const float mid = (left + right) * 0.5f;
  const float side = (right - left) * 0.5f;
  const float folded = mid < 0.0f ? -side : side;
  return {std::atan2(folded, std::abs(mid)), std::hypot(mid, folded)};
}

ui::Point polar_point(const PolarFrame& g, float theta, float a) {
  return {g.center_x + std::sin(theta) * a * g.radius_x, g.center_y - std::cos(theta) * a * g.radius_y};
}

void draw_polar_samples(ui::Frame& frame, const PolarFrame& g, const ScopeData& d, float peak) {
  const uint32_t step = std::max<uint32_t>(1, d.count / 320);
  ui::PathBuilder left, right;
  for (uint32_t i = 0; i < d.count; i += step) {
    const Polar p = polar_of(d.left[i], d.right[i]);
    const ui::Point at = polar_point(g, p.theta, std::clamp(p.magnitude / peak, 0.0f, 1.0f));
    (p.theta < 0.0f ? left : right).circle(at, 1.15f);
  }
  frame.fill(std::move(left).build(), {1.0f, 0.42f, 0.22f, 0.5f});
  frame.fill(std::move(right).build(), {0.05f, 0.78f, 0.95f, 0.5f});
}

void draw_polar_level(ui::Frame& frame, const PolarFrame& g, const ScopeData& d, float peak) {
  std::array<float, 129> sum{};
  std::array<uint32_t, 129> count{};
  for (uint32_t i = 0; i < d.count; ++i) {
    const int bin = polar_level_bin(d.left[i], d.right[i]);
    const Polar p = polar_of(d.left[i], d.right[i]);
    sum[static_cast<size_t>(bin)] += p.magnitude * p.magnitude;
    ++count[static_cast<size_t>(bin)];
  }
  ui::PathBuilder rays;
  const ui::Point centre{g.center_x, g.center_y};
  for (size_t k = 0; k < sum.size(); ++k) {
    if (count[k] == 0) continue;
    const float level = std::sqrt(sum[k] / static_cast<float>(count[k])) / peak;
    if (!(level > 0.0f)) continue;
    rays.move_to(centre);
    rays.line_to(polar_point(g, (static_cast<float>(k) / 128.0f - 0.5f) * kPi, std::min(1.0f, level)));
  }
  frame.stroke(std::move(rays).build(), stroke(0.05f, 0.78f, 0.95f, 0.62f, 1.6f));
}

void draw_lissajous(ui::Frame& frame, const LissajousFrame& g, const ScopeData& d, float peak) {
  const float k = 0.94f * g.half_size / peak;
  auto point = [&](uint32_t i) {
    return ui::Point{g.center_x + k * (d.left[i] - d.right[i]) * 0.5f, g.center_y - k * (d.left[i] + d.right[i]) * 0.5f};
  };
  const ui::Path trace = ui::Path::build([&](ui::PathBuilder& b) {
    b.move_to(point(0));
    for (uint32_t i = 1; i < d.count; ++i) b.line_to(point(i));
  });
  frame.stroke(trace, stroke(1.0f, 0.42f, 0.22f, 0.20f, 5.0f));
  frame.stroke(trace, stroke(0.24f, 0.62f, 1.0f, 0.18f, 3.0f));
  const uint32_t step = std::max<uint32_t>(1, d.count / 220);
  ui::PathBuilder left, right;
  for (uint32_t i = 0; i < d.count; i += step)
    ((d.left[i] - d.right[i]) * 0.5f < 0.0f ? left : right).circle(point(i), 1.35f);
  frame.fill(std::move(left).build(), {1.0f, 0.42f, 0.22f, 0.58f});
  frame.fill(std::move(right).build(), {0.24f, 0.62f, 1.0f, 0.58f});
}

}  // namespace

PolarFrame polar_scope_grid(ui::Frame& frame, float w, float h) {
  const float r = std::min(std::max((w - 40.0f) * 0.5f, 16.0f), std::max(h - 40.0f, 16.0f));
  const float cx = w * 0.5f, cy = h - 20.0f;
  for (float f : {0.25f, 0.5f, 0.75f, 1.0f}) {
    const float ring = f * r;
    frame.stroke(ui::Path::build([&](ui::PathBuilder& b) {
                   for (int i = 0; i <= 72; ++i) {
                     const float a = (static_cast<float>(i) / -72.0f) * kPi + kPi;
                     const ui::Point p{cx + ring * std::cos(a), cy - ring * std::sin(a)};
                     if (i == 0) b.move_to(p); else b.line_to(p);
                   }
                 }),
                 stroke(0.67f, 0.72f, 0.82f, 0.09f, f == 1.0f ? 1.0f : 0.7f));
  }
  const ui::Point c{cx, cy};
  frame.stroke(ui::Path::line(c, {cx + 0.70710677f * r, cy - 0.70710677f * r}), stroke(0.68f, 0.72f, 0.80f, 0.30f, 1.0f));
  frame.stroke(ui::Path::line(c, {cx - 4.371139e-8f * r, cy - r}), stroke(0.68f, 0.72f, 0.80f, 0.30f, 1.0f));
  frame.stroke(ui::Path::line(c, {cx - 0.70710677f * r, cy - 0.70710677f * r}), stroke(0.68f, 0.72f, 0.80f, 0.30f, 1.0f));
  frame.stroke(ui::Path::line({cx - r, cy}, {cx + r, cy}), stroke(0.88f, 0.92f, 0.98f, 0.24f, 1.0f));
  frame.stroke(ui::Path::line(c, {cx, cy - r}), stroke(0.88f, 0.92f, 0.98f, 0.30f, 1.0f));
  return {cx, cy, r, r};
}

LissajousFrame lissajous_scope_grid(ui::Frame& frame, float w, float h) {
  const float m = std::isnan(h) ? w : std::min(w, h);
  const float s = std::max(m - 36.0f, 16.0f);
  const float half = 0.5f * s;
  const float cx = w * 0.5f, cy = h * 0.5f;
  const float left = (w - s) * 0.5f, top = (h - s) * 0.5f;
  const float right = left + s, bottom = top + s;
  for (float t : {-0.5f, 0.0f, 0.5f}) {
    const ui::Stroke line = stroke(0.68f, 0.72f, 0.80f, 0.10f, t == 0.0f ? 1.0f : 0.6f);
    frame.stroke(ui::Path::line({cx + t * half, top}, {cx + t * half, bottom}), line);
    frame.stroke(ui::Path::line({left, cy + t * half}, {right, cy + t * half}), line);
  }
  frame.stroke(ui::Path::build([&](ui::PathBuilder& b) {
                 b.move_to({cx, top});
                 b.line_to({right, cy});
                 b.line_to({cx, bottom});
                 b.line_to({left, cy});
                 b.close();
               }),
               stroke(0.75f, 0.80f, 0.90f, 0.16f, 1.0f));
  return {cx, cy, half};
}

void take_scope_snapshot(const ScopeSnapshot& scope, ScopeData& out) {
  // One try: a snapshot caught while it is being written leaves this frame
  // empty, and the next block brings the next one.
  if (!read_scope(scope, out, 1)) {
    out = ScopeData{};
    return;
  }
  const uint32_t count = std::min(out.count, kScopePoints);
  // Pairs that are not finite are dropped, the others keep their order.
  uint32_t kept = 0;
  float peak = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    if (!std::isfinite(out.left[i]) || !std::isfinite(out.right[i])) continue;
    out.left[kept] = out.left[i];
    out.right[kept] = out.right[i];
    peak = std::max({peak, std::abs(out.left[i]), std::abs(out.right[i])});
    ++kept;
  }
  out.count = kept;
  if (!std::isfinite(out.peak)) out.peak = peak;
}

int polar_level_bin(float left, float right) {
  const Polar p = polar_of(left, right);
  const float b = std::round((p.theta / kPi + 0.5f) * 128.0f);
  return static_cast<int>(std::clamp(b, 0.0f, 128.0f));
}

namespace {

void draw_backdrop(ui::Frame& frame) {
  const float w = frame.width(), h = frame.height();
  frame.fill_rectangle({0, 0}, {w, h}, {0.055f, 0.06f, 0.075f, 1.0f});
  frame.stroke(ui::Path::rectangle({0, 0}, {w, h}), stroke(0.80f, 0.86f, 0.95f, 0.18f, 1.0f));
}

// The snapshot over a grid drawn before.
void draw_snapshot(ui::Frame& frame, const ScopeData& d, uint8_t mode, const PolarFrame& polar,
                   const LissajousFrame& lissajous) {
  if (!(d.count >= 2 && d.peak > 0.00001f)) return;
  const float peak = std::max(d.peak, 0.08f);
  if (mode == kLissajous) {
    draw_lissajous(frame, lissajous, d, peak);
  } else if (mode == kPolarLevel) {
    draw_polar_level(frame, polar, d, peak);
  } else {
    draw_polar_samples(frame, polar, d, peak);
  }
}

}  // namespace

void draw_stereo_scope(ui::Frame& frame, const ScopeData& d, uint8_t mode) {
  draw_backdrop(frame);
  PolarFrame polar;
  LissajousFrame lissajous;
  if (mode == kLissajous) {
    lissajous = lissajous_scope_grid(frame, frame.width(), frame.height());
  } else {
    polar = polar_scope_grid(frame, frame.width(), frame.height());
  }
  draw_snapshot(frame, d, mode, polar, lissajous);
}

void StereoScope::draw(const State& state, ui::Renderer&, const ui::Theme&, ui::Rectangle bounds, ui::Cursor,
                       ui::CanvasOutput& out) const {
  const ui::Size size = bounds.size();
  if (!(size.width >= 1.0f && size.height >= 1.0f)) return;
  if (mode_ == kLissajous) {
    out.draw(state.lissajous.draw(size, [&](ui::Frame& f) {
      draw_backdrop(f);
      state.lissajous_frame = lissajous_scope_grid(f, f.width(), f.height());
    }));
  } else {
    out.draw(state.polar.draw(size, [&](ui::Frame& f) {
      draw_backdrop(f);
      state.polar_frame = polar_scope_grid(f, f.width(), f.height());
    }));
  }
  ScopeData data;
  if (shared_) take_scope_snapshot(shared_->scope, data);
  if (!(data.count >= 2 && data.peak > 0.00001f)) return;
  ui::Frame frame = out.frame(size);
  draw_snapshot(frame, data, mode_, state.polar_frame, state.lissajous_frame);
  out.draw(std::move(frame).into_geometry());
}

}  // namespace orvane::stereo
