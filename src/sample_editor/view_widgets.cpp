#include "sample_editor/view_widgets.h"

#include <cstdio>

#include "common/base/numeric.h"

namespace orvane::sample_editor {

namespace {

constexpr ui::Color kRulerBack{0.075f, 0.078f, 0.095f, 1.0f};
constexpr ui::Color kBaseline{0.18f, 0.20f, 0.24f, 1.0f};
constexpr ui::Color kMajor{0.55f, 0.59f, 0.66f, 1.0f};
constexpr ui::Color kMinor{0.30f, 0.33f, 0.39f, 1.0f};
constexpr ui::Color kLabel{0.78f, 0.81f, 0.86f, 1.0f};

void line(ui::Frame& f, float x0, float y0, float x1, float y1, ui::Color c) {
  ui::PathBuilder b;
  b.move_to({x0, y0});
  b.line_to({x1, y1});
  f.stroke(std::move(b).build(), ui::Stroke{c, 1.0f});
}

uint64_t whole_minutes(double r) {
  const double q = std::floor(r / 60.0);
  if (!(q > 0.0)) return 0;
  return saturating_cast<uint64_t>(q);
}

}  // namespace

std::string format_time_label(double s, double step) {
  char buf[96];
  if (step >= 1.0 || !(step > 0.0)) {
    const double r = std::round(s);
    const uint64_t m = whole_minutes(r);
    std::snprintf(buf, sizeof buf, "%02llu:%02.0f", static_cast<unsigned long long>(m),
                  r - 60.0 * static_cast<double>(m));
    return buf;
  }
  const int d = static_cast<int>(std::clamp(std::ceil(-std::log10(step)), 0.0, 6.0));
  if (d == 0) return format_time_label(s, 1.0);
  const double f = std::pow(10.0, d);
  const double r = std::round(s * f) / f;
  const uint64_t m = whole_minutes(r);
  std::snprintf(buf, sizeof buf, "%02llu:%0*.*f", static_cast<unsigned long long>(m), d + 3, d,
                r - 60.0 * static_cast<double>(m));
  return buf;
}

double ruler_step(double span, float width) {
  const double target = span / std::max(static_cast<double>(width) / 100.0, 1.0);
  if (!(target > 0.0)) return 1.0;
  const double m = std::pow(10.0, static_cast<double>(saturating_cast<int32_t>(std::floor(std::log10(target)))));
  double step = m;
  for (double c : {2 * m, 5 * m, 10 * m})
    if (std::fabs(c - target) < std::fabs(step - target)) step = c;
  return step;
}

void draw_ruler(ui::Frame& f, double start, double end) {
  const float w = f.width(), h = f.height();
  if (w < 1.0f || h < 1.0f) return;
  f.fill_rectangle({0, 0}, {w, h}, kRulerBack);
  line(f, 0, h - 0.5f, w, h - 0.5f, kBaseline);
  const double span = end - start;
  if (!(span > 0.0)) return;
  const double step = ruler_step(span, w);
  const double first = std::ceil(start / step) * step;
  const double limit = end + 1e-6 * step;
  const auto x_of = [&](double t) { return static_cast<float>((t - start) / span * w); };
  for (int i = 0; i < 1000; ++i) {
    const double t = first + i * step;
    if (t > limit) break;
    const float x = x_of(t);
    line(f, x, h - 9, x, h, kMajor);
    ui::FrameText label;
    label.content = format_time_label(t, step);
    label.position = {x + 4, 2};
    label.size = 10.0f;
    label.line_height = 1.2f;
    label.color = kLabel;
    f.fill_text(std::move(label));
    for (int k = 1; k <= 4; ++k) {
      const double tm = t + k * step / 5;
      if (tm >= end) break;
      const float xm = x_of(tm);
      line(f, xm, h - 4, xm, h, kMinor);
    }
  }
}

ui::Rectangle ScrollBarGeometry::thumb(const ui::Rectangle& track) const {
  const float s = effective_span(track);
  float t = s >= 1.0f ? track.width : std::min(track.width, std::max(s * track.width, min_thumb_length));
  if (track.width < min_thumb_length) t = track.width;
  const float x = track.x + std::clamp(position, 0.0f, 1.0f) * std::max(track.width - t, 0.0f);
  return {x, track.y, t, track.height};
}

float ScrollBarGeometry::page_position(const ui::Rectangle& track, float x) const {
  const float t = thumb(track).width;
  const float p = std::clamp(position, 0.0f, 1.0f);
  const float g = fixed_span ? effective_span(track) : std::min(effective_span(track), 1.0f);
  if (x < track.x + std::max(track.width - t, 0.0f) * p) return std::clamp(p - g, 0.0f, 1.0f);
  return std::clamp(p + g, 0.0f, 1.0f);
}

}  // namespace orvane::sample_editor
