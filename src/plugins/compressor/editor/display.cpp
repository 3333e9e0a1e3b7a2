#include "plugins/compressor/editor/display.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/framework/value_text.h"
#include "widgets/palette.h"

namespace orvane::compressor {

namespace {

constexpr ui::Color kGridColor{0.72f, 0.76f, 0.82f, 0.12f};
constexpr ui::Color kZeroColor{0.85f, 0.87f, 0.90f, 0.28f};
constexpr ui::Color kLabelColor{0.72f, 0.76f, 0.82f, 0.45f};
constexpr float kLabelSize = 9.0f;

void label(ui::Frame& frame, std::string text, ui::Point at, ui::Color color) {
  ui::FrameText t;
  t.content = std::move(text);
  t.position = at;
  t.size = kLabelSize;
  t.line_height = 1.2f;
  t.color = color;
  frame.fill_text(std::move(t));
}

std::string frequency_label(float f) {
  if (f < 1000.0f) return format_fixed(f, 0);
  return format_fixed(f / 1000.0f, 0) + "k";
}

// One spectrum: the smooth curve through its finite bins over a fixed 60 dB
// span, filled down to the bottom edge and stroked, both with coarse edges (a
// dense translucent trace renewed ten times a second, like the equalizer's
// analyser: at the fill's low alpha an edge pixel moves by a level or two).
void draw_spectrum(ui::Frame& frame, std::span<const float> bins) {
  const float w = frame.width(), h = frame.height();
  std::vector<ui::Point> points;
  points.reserve(bins.size());
  for (size_t i = 0; i < bins.size(); ++i) {
    if (!std::isfinite(bins[i])) continue;
    const float x = w * static_cast<float>(i) / static_cast<float>(kSpectrumBins - 1);
    points.push_back({x, h * (1.0f - (std::clamp(bins[i], -60.0f, 0.0f) + 60.0f) / 60.0f)});
  }
  if (points.size() < 2) return;
  frame.fill_coarse(ui::Path::build([&](ui::PathBuilder& b) {
                      widgets::append_smooth_curve(points, b);
                      b.line_to({w, h});
                      b.line_to({0, h});
                      b.close();
                    }),
                    {0.72f, 0.74f, 0.78f, 0.06f});
  frame.stroke(ui::Path::build([&](ui::PathBuilder& b) { widgets::append_smooth_curve(points, b); }),
               ui::Stroke{{0.72f, 0.74f, 0.78f, 0.32f}, 1.2f, true});
}

}  // namespace

std::string level_label(float db) {
  if (db == 0.0f) return "0";
  const std::string sign = db > 0.0f ? "+" : "-";
  const float a = std::abs(db);
  if (std::abs(a - std::trunc(a)) < 0.01f) return sign + format_fixed(std::trunc(a), 0);
  return sign + format_fixed(a, 1);
}

void draw_compressor_display(ui::Frame& frame, const DisplayPicture& p) {
  draw_compressor_backdrop(frame, p.range, p.gain_reduction.size());
  draw_compressor_moving(frame, p);
}

void draw_compressor_backdrop(ui::Frame& frame, float range, size_t bars) {
  const float w = frame.width(), h = frame.height();
  const ui::Rectangle local{0, 0, w, h};
  frame.fill_rectangle({0, 0}, {w, h}, {0.098f, 0.098f, 0.106f, 1.0f});

  const DbWindow win = db_window(range);
  const bool full = range > 0.0f;
  const float levels[5] = {win.lo, win.lo * 0.5f, 0.0f, full ? win.hi * 0.5f : 0.0f, win.hi};
  for (float level : levels) {
    const float y = db_to_y(level, local, range);
    frame.stroke(ui::Path::line({0, y}, {w, y}), ui::Stroke{level == 0.0f ? kZeroColor : kGridColor, 1.0f});
    // Labels sit under their line, the bottom one above the frequency labels.
    const float ly = std::min(y + 2.0f, h - 28.0f);
    label(frame, level_label(level), {4, ly}, kLabelColor);
  }
  for (float f : {20.0f, 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f}) {
    const float x = freq_to_x(f, local);
    frame.stroke(ui::Path::line({x, 0}, {x, h}), ui::Stroke{{0.72f, 0.76f, 0.82f, 0.10f}, 1.0f});
    if (f < 20000.0f) label(frame, frequency_label(f), {x + 3, h - 14}, kLabelColor);
  }
  // The bars' band numbers.
  if (bars > 0) {
    const float slot = std::min(w / static_cast<float>(bars), 90.0f);
    const float first = w - static_cast<float>(bars) * slot - 12.0f;
    for (size_t i = 0; i < bars; ++i)
      label(frame, std::to_string(i + 1), {first + static_cast<float>(i) * slot + 4, h - 8 - kLabelSize * 1.2f},
            {0.72f, 0.76f, 0.82f, 0.55f});
  }
}

void draw_compressor_markers(ui::Frame& frame, const DisplayPicture& p) {
  const float w = frame.width(), h = frame.height();
  const ui::Rectangle local{0, 0, w, h};
  for (size_t i = 0; i < p.markers.size(); ++i) {
    const float x = freq_to_x(p.markers[i].frequency, local);
    const bool dragged = p.dragged_marker == i;
    const ui::Color c = dragged                  ? ui::Color{1.0f, 0.90f, 0.20f, 0.95f}
                        : p.markers[i].grabbable ? ui::Color{1.0f, 0.83f, 0.10f, 0.75f}
                                                 : ui::Color{1.0f, 0.83f, 0.10f, 0.55f};
    frame.stroke(ui::Path::line({x, 0}, {x, h}), ui::Stroke{c, dragged ? 2.0f : 1.0f});
  }
}

void draw_compressor_spectra(ui::Frame& frame, const DisplayPicture& p) {
  if (p.spectra.size() >= kSpectrumBins) draw_spectrum(frame, p.spectra.subspan(0, kSpectrumBins));
  if (p.show_second_spectrum && p.spectra.size() >= 2 * kSpectrumBins)
    draw_spectrum(frame, p.spectra.subspan(kSpectrumBins, kSpectrumBins));
}

void draw_compressor_curves(ui::Frame& frame, const DisplayPicture& p, size_t first, size_t end) {
  const ui::Rectangle local{0, 0, frame.width(), frame.height()};
  std::vector<ui::Point> screen;
  for (size_t i = first; i < std::min(end, p.curves.size()); ++i) {
    const DisplayPicture::Curve& c = p.curves[i];
    curve_screen_points(c.points, local, p.range, screen);
    // A point that is not a number is left out of its curve.
    std::erase_if(screen, [](ui::Point q) { return !std::isfinite(q.x) || !std::isfinite(q.y); });
    if (screen.size() < 2) continue;
    frame.stroke(ui::Path::build([&](ui::PathBuilder& b) { widgets::append_smooth_curve(screen, b); }),
                 ui::Stroke{c.color, c.width});
  }
}

void draw_compressor_bars(ui::Frame& frame, const DisplayPicture& p) {
  const float w = frame.width(), h = frame.height();
  const size_t n = p.gain_reduction.size();
  if (n > 0) {
    const float slot = std::min(w / static_cast<float>(n), 90.0f);
    const float first = w - static_cast<float>(n) * slot - 12.0f;
    for (size_t i = 0; i < n; ++i) {
      const float x = first + static_cast<float>(i) * slot;
      const float v = p.gain_reduction[i];
      if (std::isfinite(v)) {
        const float bar = std::min(std::abs(v) / 24.0f, 1.0f) * (h - 34.0f);
        if (bar > 0.0f) frame.fill_rectangle({x, h - 20.0f - bar}, {slot - 8.0f, bar}, {1.0f, 0.35f, 0.25f, 0.5f});
      }
    }
  }
}

void draw_compressor_moving(ui::Frame& frame, const DisplayPicture& p) {
  draw_compressor_markers(frame, p);
  draw_compressor_spectra(frame, p);
  draw_compressor_curves(frame, p, 0, p.curves.size());
  draw_compressor_bars(frame, p);
}

}  // namespace orvane::compressor
