// The kick editor's envelope canvas without its drawing: where points, grid
// lines, labels and the waveform preview sit on a canvas of w × h pixels, how
// pointer events become requests to move, add or remove a point, and how the
// editor applies such a request to the instrument's envelope.
//
// The canvas never changes an envelope: it reads a copy of the points and
// emits EnvelopeEdit requests; the editor's update applies them to the kit's
// instrument with apply_envelope_edit. Window thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/formats/envelope_json.h"
#include "plugins/kick/dsp/engine.h"

namespace orvane::kick {

// What the canvas asks of the editor.
struct EnvelopeEdit {
  enum Kind : uint32_t { Move = 0, Add = 1, Remove = 2 };
  uint32_t kind = Move;
  float t = 0.0f;      // time, 0..1 of the instrument's length
  float v = 0.0f;      // value, 0..1
  uint64_t index = 0;  // the point moved or removed (an addition ignores it)

  bool operator==(const EnvelopeEdit&) const = default;
};

// The envelope the editor shows and edits, named by its target: 0 the
// oscillator's amplitude, 1 its frequency, 2 the layer's noise amplitude,
// 3 the noise density (4 and above count as 0). An oscillator envelope the
// instrument lacks is created as two points at full value, in `inst`.
dsp::Envelope& select_kick_envelope(KickInstrument& inst, uint8_t target, uint8_t layer, bool second);

// The points of that envelope as select_kick_envelope would give them,
// without changing or copying the instrument.
std::vector<dsp::EnvPoint> kick_envelope_points(const KickInstrument& inst, uint8_t target, uint8_t layer, bool second);

// Sorts the points by time (stable) and drops every point within 1e-6 of
// the time of the last point kept, so the first of a group stays.
void normalize_envelope_points(std::vector<dsp::EnvPoint>& points);

// Applies one request: a move clamps the point to 0..1 and leaves the order
// as it is (a point dragged past a neighbour stays out of order until the
// next addition or removal); an addition is stored unclamped and sorted into
// place; a removal keeps at least two points. A request naming a point past
// the end, or carrying a non-finite time or value, changes nothing.
void apply_envelope_edit(std::vector<dsp::EnvPoint>& points, const EnvelopeEdit& edit);

// ---- geometry (pixels, origin top left) ----

struct CanvasPoint {
  float x = 0.0f;
  float y = 0.0f;
};

inline constexpr float kPointHitRadius = 8.0f;
inline constexpr float kDoubleClickDistance = 6.0f;
inline constexpr std::chrono::milliseconds kDoubleClickTime{350};

CanvasPoint envelope_point_position(const dsp::EnvPoint& p, float w, float h);
// The (t, v) of a cursor position, each clamped to 0..1.
dsp::EnvPoint envelope_cursor_value(float px, float py, float w, float h);
// Sample i of n preview values (clamped to −1..1) across the full width.
CanvasPoint preview_sample_position(size_t i, size_t n, float s, float w, float h);

// The first point, in list order, closer than 8 px to the cursor.
std::optional<size_t> envelope_point_hit(std::span<const dsp::EnvPoint> points, float px, float py, float w, float h);

// A horizontal grid line: y in pixels, its label (may be empty) and whether
// it is the highlighted zero line.
struct GridLine {
  float y = 0.0f;
  std::string label;
  bool highlighted = false;
};

// Axis kinds: 0 plain, 1 frequency (labelled from top_freq_hz down to 0 Hz),
// anything else signed amplitude (+1 at the top, −1 at the bottom).
std::vector<GridLine> envelope_grid_lines(uint32_t axis_kind, float top_freq_hz, float h);
// A frequency as the grid labels it: "350 Hz", "4.0 kHz".
std::string envelope_frequency_label(float hz);
// The height of a grid label for a line at y: 4 px below it, kept 12 px
// from the top and 4 px from the bottom.
float envelope_label_y(float line_y, float h);
// The instrument length in the corner: "300 ms", "1.50 s".
std::string envelope_length_label(float length_ms);
CanvasPoint envelope_length_label_position(const std::string& label, float w, float h);

// ---- pointer handling ----

// The canvas widget's own state: it survives view rebuilds while the canvas
// keeps its place, so a drag outlives the rebuilds it causes.
struct EnvelopeCanvasState {
  struct Click {
    std::chrono::steady_clock::time_point time;
    float x = 0.0f;
    float y = 0.0f;
  };
  std::optional<size_t> drag_point;
  std::optional<size_t> hover_point;
  std::optional<Click> previous_click;  // the last left click that hit no point
};

enum class CanvasInput : uint8_t { CursorMoved, LeftPressed, RightPressed, LeftReleased, Other };

struct CanvasEvent {
  CanvasInput input = CanvasInput::Other;
  float x = 0.0f;  // cursor, relative to the canvas
  float y = 0.0f;
};

struct CanvasAction {
  std::optional<EnvelopeEdit> edit;
  bool redraw = false;
  bool consumed = false;
};

// One pointer event on a canvas of w × h showing `points`; `now` is the
// monotonic time of the event (a double click is two left presses on empty
// canvas within 350 ms and 6 px).
CanvasAction envelope_canvas_event(std::span<const dsp::EnvPoint> points, EnvelopeCanvasState& state,
                                   const CanvasEvent& event, float w, float h,
                                   std::chrono::steady_clock::time_point now);

}  // namespace orvane::kick
