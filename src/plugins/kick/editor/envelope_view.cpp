#include "plugins/kick/editor/envelope_view.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "widgets/common.h"

namespace orvane::kick {

namespace {

constexpr ui::Color kBackground{0.08f, 0.08f, 0.10f, 1.0f};
constexpr ui::Color kGridLine{0.15f, 0.15f, 0.18f, 1.0f};
constexpr ui::Color kZeroLine{0.24f, 0.24f, 0.29f, 1.0f};
constexpr ui::Color kTimeLine{0.12f, 0.12f, 0.15f, 1.0f};
constexpr ui::Color kGridLabel{0.72f, 0.76f, 0.82f, 0.55f};
constexpr ui::Color kPreview{0.3f, 0.7f, 0.9f, 1.0f};
constexpr ui::Color kCurve{0.2f, 0.85f, 0.4f, 1.0f};
constexpr ui::Color kDragged{1.0f, 0.5f, 0.2f, 1.0f};
constexpr ui::Color kHovered{0.9f, 0.7f, 0.3f, 1.0f};
constexpr ui::Color kPoint{0.6f, 0.6f, 0.7f, 1.0f};
constexpr ui::Color kLengthLabel{0.7f, 0.7f, 0.7f, 1.0f};

ui::Point at(CanvasPoint p) { return {p.x, p.y}; }

void label(ui::Frame& f, std::string text, ui::Point where, ui::TextAlign vertical, float size, ui::Color color) {
  ui::FrameText t;
  t.content = std::move(text);
  t.position = where;
  t.size = size;
  t.line_height = 1.3f;
  t.vertical = vertical;
  t.color = color;
  f.fill_text(std::move(t));
}

// A grid label hangs below its line; one that would cross the canvas's
// bottom edge stands on that edge's margin instead, so none is cut.
// A plate of the background's colour keeps it readable over the waveform.
void grid_label(ui::Frame& f, const GridLine& g, float h) {
  constexpr float kSize = 10.0f;
  constexpr float kBox = kSize * 1.3f;
  const float y = envelope_label_y(g.y, h);
  const bool hangs = y + kBox <= h;
  const float top = hangs ? y : y - kBox;
  // About 6 px a character at this size, with a little air either side.
  const float width = 6.0f * static_cast<float>(g.label.size()) + 6.0f;
  f.fill_rectangle({5.0f, top}, {width, kBox}, {kBackground.r, kBackground.g, kBackground.b, 0.75f});
  label(f, g.label, {8.0f, y}, hangs ? ui::TextAlign::Start : ui::TextAlign::End, kSize, kGridLabel);
}

}  // namespace

ui::Geometry kick_envelope_draw(const KickEnvelopeCanvas& c, const EnvelopeCanvasState& state, ui::Frame f) {
  const float w = f.width();
  const float h = f.height();
  f.fill_rectangle({0, 0}, {w, h}, kBackground);

  const std::vector<GridLine> lines = envelope_grid_lines(c.axis_kind, c.top_freq_hz, h);
  for (const GridLine& g : lines) {
    f.stroke(ui::Path::line({0, g.y}, {w, g.y}),
             g.highlighted ? ui::Stroke{kZeroLine, 1.0f} : ui::Stroke{kGridLine, 0.5f});
  }
  for (int i = 1; i <= 9; ++i) {
    const float x = static_cast<float>(i) * w / 10.0f;
    f.stroke(ui::Path::line({x, 0}, {x, h}), {kTimeLine, 0.5f});
  }

  if (c.preview_samples && c.preview_samples->size() >= 2) {
    // The polyline through every sample, 1.5 px wide, drawn as the band it
    // covers in each pixel column: a kick's preview crosses itself
    // thousands of times, and stroking that path costs a frame many times
    // over, while one band polygon (a corner per pixel column and edge)
    // fills in a fraction of one.
    const std::vector<float>& s = *c.preview_samples;
    const size_t n = s.size();
    const auto y_of = [&](size_t i) { return preview_sample_position(i, n, s[i], w, h).y; };
    const auto columns = static_cast<size_t>(std::max(1.0f, std::ceil(w)));
    std::vector<float> top(columns), bottom(columns);
    const float per_x = static_cast<float>(n - 1) / std::max(w, 1e-6f);
    for (size_t k = 0; k < columns; ++k) {
      const float x0 = static_cast<float>(k), x1 = std::min(x0 + 1.0f, w);
      // The segments crossing [x0, x1]: from the sample at or before x0 to
      // the one at or after x1.
      const auto first = static_cast<size_t>(std::clamp(std::floor(x0 * per_x), 0.0f, static_cast<float>(n - 1)));
      const auto last = static_cast<size_t>(std::clamp(std::ceil(x1 * per_x), 0.0f, static_cast<float>(n - 1)));
      float lo = y_of(first), hi = lo;
      for (size_t i = first + 1; i <= last; ++i) {
        lo = std::min(lo, y_of(i));
        hi = std::max(hi, y_of(i));
      }
      top[k] = lo - 0.75f;
      bottom[k] = hi + 0.75f;
    }
    f.fill(ui::Path::build([&](ui::PathBuilder& b) {
             const auto x_at = [&](size_t k) { return std::min(static_cast<float>(k) + 0.5f, w); };
             b.move_to({0.0f, top[0]});
             for (size_t k = 0; k < columns; ++k) b.line_to({x_at(k), top[k]});
             b.line_to({w, top[columns - 1]});
             b.line_to({w, bottom[columns - 1]});
             for (size_t k = columns; k-- > 0;) b.line_to({x_at(k), bottom[k]});
             b.line_to({0.0f, bottom[0]});
             b.close();
           }),
           kPreview);
  }

  // The labels go over the waveform, which would otherwise hide them, and
  // under the curve being edited.
  for (const GridLine& g : lines) {
    if (!g.label.empty()) grid_label(f, g, h);
  }

  const std::vector<dsp::EnvPoint>& pts = c.curve_points;
  if (pts.size() >= 2) {
    f.stroke(ui::Path::build([&](ui::PathBuilder& b) {
               b.move_to(at(envelope_point_position(pts[0], w, h)));
               for (size_t i = 1; i < pts.size(); ++i) b.line_to(at(envelope_point_position(pts[i], w, h)));
             }),
             {kCurve, 2.0f});
  }
  for (size_t i = 0; i < pts.size(); ++i) {
    const ui::Point p = at(envelope_point_position(pts[i], w, h));
    if (state.drag_point == i) {
      f.fill(ui::Path::circle(p, 6.0f), kDragged);
    } else if (state.hover_point == i) {
      f.fill(ui::Path::circle(p, 5.0f), kHovered);
    } else {
      f.fill(ui::Path::circle(p, 4.0f), kPoint);
    }
  }

  std::string length = envelope_length_label(c.instrument_length_ms);
  const CanvasPoint where = envelope_length_label_position(length, w, h);
  // Its bottom at the given height, clear of the canvas's lower edge.
  label(f, std::move(length), at(where), ui::TextAlign::End, 11.0f, kLengthLabel);
  return std::move(f).into_geometry();
}

std::optional<ui::CanvasAction<EnvelopeEdit>> KickEnvelopeCanvas::update(State& state, const ui::Event& event,
                                                                         ui::Rectangle bounds,
                                                                         ui::Cursor cursor) const {
  CanvasEvent e;
  if (ui::ends_left_drag(event)) {
    // A release elsewhere, or the focus lost mid-drag, ends the drag.
    e.input = CanvasInput::LeftReleased;
  } else if (const auto* m = std::get_if<ui::input::CursorMoved>(&event)) {
    e = {CanvasInput::CursorMoved, m->x - bounds.x, m->y - bounds.y};
  } else if (const auto* p = std::get_if<ui::input::ButtonPressed>(&event)) {
    const auto inside = cursor.position_in(bounds);
    if (!inside) return std::nullopt;
    if (p->button.kind == ui::input::Button::Kind::Left) {
      e = {CanvasInput::LeftPressed, inside->x, inside->y};
    } else if (p->button.kind == ui::input::Button::Kind::Right) {
      e = {CanvasInput::RightPressed, inside->x, inside->y};
    } else {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  const CanvasAction a = envelope_canvas_event(curve_points, state, e, bounds.width, bounds.height, widgets::now());
  if (!a.edit && !a.redraw && !a.consumed) return std::nullopt;
  ui::CanvasAction<EnvelopeEdit> out;
  out.message = a.edit;
  out.capture = a.consumed;
  if (a.redraw) out.redraw = ui::RedrawRequest::next_frame();
  return out;
}

void KickEnvelopeCanvas::draw(const State& state, ui::Renderer&, const ui::Theme&, ui::Rectangle bounds, ui::Cursor,
                              ui::CanvasOutput& out) const {
  const ui::Size size = bounds.size();
  const auto* d = state.drawn ? &*state.drawn : nullptr;
  const bool same = d != nullptr && state.picture && d->size == size && d->axis_kind == axis_kind &&
                    d->top_freq_hz == top_freq_hz && d->instrument_length_ms == instrument_length_ms &&
                    d->drag_point == state.drag_point && d->hover_point == state.hover_point &&
                    d->curve_points == curve_points && d->preview_samples == preview_samples;
  if (!same) {
    state.picture.reset();  // its memory may go to the new picture
    state.picture = kick_envelope_draw(*this, state, state.frames.frame(size));
    state.drawn = KickEnvelopeCanvasState::Drawn{curve_points,         preview_samples,  axis_kind,         top_freq_hz,
                                                 instrument_length_ms, state.drag_point, state.hover_point, size};
  }
  out.draw(state.picture);
}

ui::MouseInteraction KickEnvelopeCanvas::mouse_interaction(const State& state, ui::Rectangle bounds,
                                                           ui::Cursor cursor) const {
  if (state.drag_point) return ui::MouseInteraction::Grabbing;
  const auto p = cursor.position_in(bounds);
  if (p && envelope_point_hit(curve_points, p->x, p->y, bounds.width, bounds.height)) return ui::MouseInteraction::Grab;
  return ui::MouseInteraction::None;
}

}  // namespace orvane::kick
