#include "plugins/stereo/editor/scope.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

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

// A ray of the level rose: its direction on screen (0 straight up, growing
// clockwise) and its length.
struct Ray {
  double theta;
  double length;
};

// The outline of the rays drawn as butt-ended lines `2 h` wide from `c`, as
// one closed path (`rays` sorted by direction, all within a quarter turn of
// straight up).
//
// Near the centre the rays overlap one another, and a stroke of them all
// hands the rasteriser hundreds of edges crossing there, which cost most of
// the scope's frame. The union of the rays' rectangles has the same pixels
// and few edges: it is star-shaped around `c` (each rectangle is convex and
// holds `c`), so its boundary is the parts of the rectangles' sides and ends
// that no other rectangle covers, met in order of direction. The part of a
// side another rectangle covers runs from the side's end at the centre, and
// a rectangle further away in angle covers less of it, so each side is
// checked against the nearer rays only.
void ray_union_outline(ui::Point c, double h, const std::vector<Ray>& rays, ui::PathBuilder& path) {
  struct Vec {
    double x, y;
  };
  struct Piece {
    double phi;  // the direction of its middle from the centre
    Vec a, b;
  };
  const size_t n = rays.size();
  if (n == 0) return;
  std::vector<Vec> along(n), across(n);
  for (size_t k = 0; k < n; ++k) {
    along[k] = {std::sin(rays[k].theta), -std::cos(rays[k].theta)};
    across[k] = {-along[k].y, along[k].x};  // towards the next ray
  }
  std::vector<Piece> pieces;
  pieces.reserve(3 * n);
  std::vector<std::pair<double, double>> covered;
  // The uncovered parts of the segment a..b of ray k (an end when `end`,
  // else a side from its centre end outwards), as pieces running from `a`
  // (from `b` when `reverse`).
  auto add_visible = [&](size_t k, bool end, Vec a, Vec b, bool reverse) {
    covered.clear();
    const Vec d{b.x - a.x, b.y - a.y};
    const double length = std::hypot(d.x, d.y);
    if (!(length > 0.0)) return;
    const Vec r{a.x - c.x, a.y - c.y};
    double from_start = 0.0;  // covered from a up to here (0..1 of the segment)
    for (size_t step = 1; step < n && from_start < 1.0; ++step) {
      bool reachable = false;
      for (const bool before : {true, false}) {
        if (before ? step > k : k + step >= n) continue;
        const size_t j = before ? k - step : k + step;
        // How far along the segment ray j can reach: a point of a side t
        // from the centre lies at least t sin(dt) - h off ray j's axis, and
        // behind ray j's start beyond h / -cos(dt); an end at the ray's
        // length is off ray j's strip once length sin(dt) > 2 h.
        const double dt = std::abs(rays[j].theta - rays[k].theta);
        const double sn = std::sin(std::min(dt, std::numbers::pi / 2)), cs = std::cos(dt);
        const double reach = end ? (rays[k].length * sn <= 2.0 * h ? 2.0 : 0.0)
                                 : std::min(sn > 0.0 ? 2.0 * h / sn : HUGE_VAL, cs < 0.0 ? h / -cs : HUGE_VAL) / length;
        if (reach <= from_start) continue;
        reachable = true;
        // The segment clipped to ray j's rectangle.
        double t0 = 0.0, t1 = 1.0;
        auto clip = [&](double p0, double dp, double lo, double hi) {
          if (t0 >= t1) return;
          if (std::abs(dp) < 1e-12) {
            if (p0 < lo || p0 > hi) t1 = t0;
            return;
          }
          double ta = (lo - p0) / dp, tb = (hi - p0) / dp;
          if (ta > tb) std::swap(ta, tb);
          t0 = std::max(t0, ta);
          t1 = std::min(t1, tb);
        };
        clip(r.x * along[j].x + r.y * along[j].y, d.x * along[j].x + d.y * along[j].y, 0.0, rays[j].length);
        clip(r.x * across[j].x + r.y * across[j].y, d.x * across[j].x + d.y * across[j].y, -h, h);
        if (t0 >= t1) continue;
        covered.emplace_back(t0, t1);
        if (t0 <= from_start) from_start = std::max(from_start, t1);
      }
      // Rays further out reach less far still.
      if (!reachable) break;
    }
    std::sort(covered.begin(), covered.end());
    auto emit = [&](double s, double e) {
      if (e - s < 1e-9) return;
      Vec p{a.x + d.x * s, a.y + d.y * s}, q{a.x + d.x * e, a.y + d.y * e};
      if (reverse) std::swap(p, q);
      pieces.push_back({std::atan2((p.x + q.x) * 0.5 - c.x, c.y - (p.y + q.y) * 0.5), p, q});
    };
    double at = 0.0;
    for (const auto& [s, e] : covered) {
      if (s > at) emit(at, s);
      at = std::max(at, e);
    }
    if (at < 1.0) emit(at, 1.0);
  };
  for (size_t k = 0; k < n; ++k) {
    const double l = rays[k].length;
    const Vec minus0{c.x - h * across[k].x, c.y - h * across[k].y};
    const Vec plus0{c.x + h * across[k].x, c.y + h * across[k].y};
    const Vec minus1{minus0.x + l * along[k].x, minus0.y + l * along[k].y};
    const Vec plus1{plus0.x + l * along[k].x, plus0.y + l * along[k].y};
    // Around the rectangle in the order of direction: out along the side
    // facing the ray before, across the end, back along the other side.
    add_visible(k, false, minus0, minus1, false);
    add_visible(k, true, minus1, plus1, false);
    add_visible(k, false, plus0, plus1, true);
  }
  std::sort(pieces.begin(), pieces.end(), [](const Piece& x, const Piece& y) { return x.phi < y.phi; });
  // From the centre (where the first ray's start and the last one's meet)
  // round the pieces and back.
  path.move_to(c);
  for (const Piece& p : pieces) {
    path.line_to({static_cast<float>(p.a.x), static_cast<float>(p.a.y)});
    path.line_to({static_cast<float>(p.b.x), static_cast<float>(p.b.y)});
  }
  path.close();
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
  const ui::Point centre{g.center_x, g.center_y};
  std::vector<Ray> rays;
  rays.reserve(sum.size());
  for (size_t k = 0; k < sum.size(); ++k) {
    if (count[k] == 0) continue;
    const float level = std::sqrt(sum[k] / static_cast<float>(count[k])) / peak;
    if (!(level > 0.0f)) continue;
    const ui::Point tip = polar_point(g, (static_cast<float>(k) / 128.0f - 0.5f) * kPi, std::min(1.0f, level));
    const double dx = tip.x - centre.x, dy = centre.y - tip.y;
    const double length = std::hypot(dx, dy);
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    rays.push_back({std::atan2(dx, dy), length});
  }
  // The rays as lines 1.6 wide: one outline, filled.
  ui::PathBuilder outline;
  ray_union_outline(centre, 0.8, rays, outline);
  if (!rays.empty()) frame.fill(std::move(outline).build(), {0.05f, 0.78f, 0.95f, 0.62f});
}

void draw_lissajous(ui::Frame& frame, const LissajousFrame& g, const ScopeData& d, float peak) {
  const float k = 0.94f * g.half_size / peak;
  auto point = [&](uint32_t i) {
    return ui::Point{g.center_x + k * (d.left[i] - d.right[i]) * 0.5f,
                     g.center_y - k * (d.left[i] + d.right[i]) * 0.5f};
  };
  const ui::Path trace = ui::Path::build([&](ui::PathBuilder& b) {
    b.move_to(point(0));
    for (uint32_t i = 1; i < d.count; ++i) b.line_to(point(i));
  });
  // A dense self-crossing trace, new at every frame: coarse edges.
  frame.stroke(trace, {{1.0f, 0.42f, 0.22f, 0.20f}, 5.0f, true});
  frame.stroke(trace, {{0.24f, 0.62f, 1.0f, 0.18f}, 3.0f, true});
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
                     if (i == 0)
                       b.move_to(p);
                     else
                       b.line_to(p);
                   }
                 }),
                 stroke(0.67f, 0.72f, 0.82f, 0.09f, f == 1.0f ? 1.0f : 0.7f));
  }
  const ui::Point c{cx, cy};
  frame.stroke(ui::Path::line(c, {cx + 0.70710677f * r, cy - 0.70710677f * r}),
               stroke(0.68f, 0.72f, 0.80f, 0.30f, 1.0f));
  frame.stroke(ui::Path::line(c, {cx - 4.371139e-8f * r, cy - r}), stroke(0.68f, 0.72f, 0.80f, 0.30f, 1.0f));
  frame.stroke(ui::Path::line(c, {cx - 0.70710677f * r, cy - 0.70710677f * r}),
               stroke(0.68f, 0.72f, 0.80f, 0.30f, 1.0f));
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
