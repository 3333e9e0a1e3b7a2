#include "plugins/kick/editor/envelope_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace orvane::kick {

namespace {

// The envelope an oscillator gets when it is edited before it had one.
dsp::Envelope full_envelope() {
  return dsp::Envelope{{dsp::EnvPoint{0.0f, 1.0f, 0.33f, 0.0f}, dsp::EnvPoint{1.0f, 1.0f, 0.33f, 0.0f}}};
}

dsp::Envelope& present(std::optional<dsp::Envelope>& env) {
  if (!env) env = full_envelope();
  return *env;
}

// x / extent, or 0 on a canvas without that extent.
float fraction(float x, float extent) { return extent > 0.0f ? x / extent : 0.0f; }

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

std::string printed(const char* format, double value) {
  char buf[48];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace

dsp::Envelope& select_kick_envelope(KickInstrument& inst, uint8_t target, uint8_t layer, bool second) {
  KickLayer& l = inst.layers[std::min<uint8_t>(layer, 2)];
  KickOsc& osc = l.osc[second ? 1 : 0];
  switch (target) {
    case 1: return present(osc.mod.freq_env);
    case 2: return l.noise.amp_env;
    case 3: return l.noise.density_env;
    default: return present(osc.mod.amp_env);
  }
}

std::vector<dsp::EnvPoint> kick_envelope_points(const KickInstrument& inst, uint8_t target, uint8_t layer,
                                                bool second) {
  const KickLayer& l = inst.layers[std::min<uint8_t>(layer, 2)];
  const KickOsc& osc = l.osc[second ? 1 : 0];
  const auto shown = [](const std::optional<dsp::Envelope>& env) { return env ? env->points : full_envelope().points; };
  switch (target) {
    case 1: return shown(osc.mod.freq_env);
    case 2: return l.noise.amp_env.points;
    case 3: return l.noise.density_env.points;
    default: return shown(osc.mod.amp_env);
  }
}

void normalize_envelope_points(std::vector<dsp::EnvPoint>& points) {
  std::stable_sort(points.begin(), points.end(),
                   [](const dsp::EnvPoint& a, const dsp::EnvPoint& b) { return a.t < b.t; });
  auto kept = points.begin();
  for (auto it = points.begin(); it != points.end(); ++it) {
    if (it != points.begin() && std::fabs(it->t - (kept - 1)->t) < 1e-6f) continue;
    *kept++ = *it;
  }
  points.erase(kept, points.end());
}

void apply_envelope_edit(std::vector<dsp::EnvPoint>& points, const EnvelopeEdit& edit) {
  switch (edit.kind) {
    case EnvelopeEdit::Move:
      if (edit.index >= points.size() || !std::isfinite(edit.t) || !std::isfinite(edit.v)) return;
      points[edit.index].t = clamp01(edit.t);
      points[edit.index].v = clamp01(edit.v);
      return;
    case EnvelopeEdit::Add:
      // Sorting needs comparable times; a non-finite point would also reach
      // the engine's curve reader.
      if (!std::isfinite(edit.t) || !std::isfinite(edit.v)) return;
      points.push_back(dsp::EnvPoint{edit.t, edit.v, 0.33f, 0.0f});
      normalize_envelope_points(points);
      return;
    default:
      if (points.size() < 3 || edit.index >= points.size()) return;
      points.erase(points.begin() + static_cast<std::ptrdiff_t>(edit.index));
      normalize_envelope_points(points);
      return;
  }
}

CanvasPoint envelope_point_position(const dsp::EnvPoint& p, float w, float h) { return {p.t * w, (1.0f - p.v) * h}; }

dsp::EnvPoint envelope_cursor_value(float px, float py, float w, float h) {
  dsp::EnvPoint p;
  p.t = clamp01(fraction(px, w));
  p.v = clamp01(1.0f - fraction(py, h));
  return p;
}

CanvasPoint preview_sample_position(size_t i, size_t n, float s, float w, float h) {
  const float x = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) * w : 0.0f;
  const float level = std::clamp(s, -1.0f, 1.0f) * 0.5f + 0.5f;
  return {x, (1.0f - level) * h};
}

std::optional<size_t> envelope_point_hit(std::span<const dsp::EnvPoint> points, float px, float py, float w, float h) {
  for (size_t i = 0; i < points.size(); ++i) {
    const CanvasPoint c = envelope_point_position(points[i], w, h);
    if (std::hypot(c.x - px, c.y - py) < kPointHitRadius) return i;
  }
  return std::nullopt;
}

std::string envelope_frequency_label(float hz) {
  if (hz < 1000.0f) return printed("%.0f Hz", hz);
  return printed("%.1f kHz", hz / 1000.0f);
}

float envelope_label_y(float line_y, float h) {
  // Below 16 px the band 12..h − 4 is empty: the label then keeps to the
  // lowest baseline that still shows most of it.
  const float hi = std::max(h - 4.0f, 0.0f);
  const float lo = std::min(12.0f, hi);
  return std::clamp(line_y + 4.0f, lo, hi);
}

std::vector<GridLine> envelope_grid_lines(uint32_t axis_kind, float top_freq_hz, float h) {
  std::vector<GridLine> lines;
  const auto y_of = [h](float f) { return std::clamp(f * h, 0.0f, std::max(h, 0.0f)); };
  if (axis_kind == 0) {
    for (float f : {0.2f, 0.4f, 0.6f, 0.8f}) lines.push_back({y_of(f), {}, false});
    return lines;
  }
  static constexpr float kQuarters[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  if (axis_kind == 1) {
    const float top = std::max(top_freq_hz, 0.1f);
    for (float f : kQuarters) lines.push_back({y_of(f), envelope_frequency_label((1.0f - f) * top), false});
    return lines;
  }
  static constexpr const char* kSigned[] = {"+1", "+0.5", "0", "-0.5", "-1"};
  for (size_t i = 0; i < 5; ++i) lines.push_back({y_of(kQuarters[i]), kSigned[i], i == 2});
  return lines;
}

std::string envelope_length_label(float length_ms) {
  if (length_ms < 1000.0f) return printed("%.0f ms", length_ms);
  return printed("%.2f s", length_ms / 1000.0f);
}

CanvasPoint envelope_length_label_position(const std::string& label, float w, float h) {
  return {std::max(w - 6.5f * static_cast<float>(label.size()) - 8.0f, 8.0f), h - 8.0f};
}

CanvasAction envelope_canvas_event(std::span<const dsp::EnvPoint> points, EnvelopeCanvasState& state,
                                   const CanvasEvent& event, float w, float h,
                                   std::chrono::steady_clock::time_point now) {
  CanvasAction action;
  if (event.input == CanvasInput::LeftReleased) {
    // A release ends the drag wherever it happens.
    state.drag_point.reset();
    action.redraw = true;
    return action;
  }
  const bool inside = event.x >= 0.0f && event.x <= w && event.y >= 0.0f && event.y <= h;
  if (!inside) return action;
  const std::optional<size_t> hit = envelope_point_hit(points, event.x, event.y, w, h);
  switch (event.input) {
    case CanvasInput::CursorMoved:
      if (hit && state.hover_point != hit) {
        state.hover_point = hit;
        action.redraw = true;
      } else if (!hit && state.hover_point) {
        state.hover_point.reset();
        action.redraw = true;
      } else if (state.drag_point) {
        const dsp::EnvPoint p = envelope_cursor_value(event.x, event.y, w, h);
        action.edit = EnvelopeEdit{EnvelopeEdit::Move, p.t, p.v, *state.drag_point};
      }
      return action;
    case CanvasInput::LeftPressed: {
      action.consumed = true;
      if (hit) {
        state.drag_point = hit;
        action.redraw = true;
        return action;
      }
      const std::optional<EnvelopeCanvasState::Click> previous = std::exchange(state.previous_click, std::nullopt);
      if (previous && now - previous->time <= kDoubleClickTime &&
          std::hypot(event.x - previous->x, event.y - previous->y) <= kDoubleClickDistance) {
        const dsp::EnvPoint p = envelope_cursor_value(event.x, event.y, w, h);
        action.edit = EnvelopeEdit{EnvelopeEdit::Add, p.t, p.v, 0};
      } else {
        state.previous_click = EnvelopeCanvasState::Click{now, event.x, event.y};
      }
      return action;
    }
    case CanvasInput::RightPressed:
      if (hit) {
        action.edit = EnvelopeEdit{EnvelopeEdit::Remove, 0.0f, 0.0f, *hit};
        action.consumed = true;
      }
      return action;
    default: return action;
  }
}

}  // namespace orvane::kick
