// The kick editor's envelope canvas as a canvas program: the selected
// envelope's points over a grid of its kind and the layer's waveform preview,
// with the instrument length in the corner. Pointer events become
// EnvelopeEdit requests (see envelope_canvas.h); the program never changes
// the envelope itself, the editor's update does and the next view shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/formats/envelope_json.h"
#include "plugins/kick/editor/envelope_canvas.h"
#include "ui/canvas.h"

namespace orvane::kick {

struct KickEnvelopeCanvas;

// The canvas's state with the picture it drew last and what that picture
// shows: a frame that shows the same envelope, preview, labels and pointer
// marks at the same size draws the kept picture again (which the compositor
// then copies from its pixels) instead of drawing it anew.
struct KickEnvelopeCanvasState : EnvelopeCanvasState {
  struct Drawn {
    std::vector<dsp::EnvPoint> curve_points;
    std::optional<std::vector<float>> preview_samples;
    uint32_t axis_kind = 0;
    float top_freq_hz = 0.0f;
    float instrument_length_ms = 0.0f;
    std::optional<size_t> drag_point, hover_point;
    ui::Size size;
  };
  mutable std::optional<Drawn> drawn;
  mutable ui::Geometry picture;
  ui::FrameStore frames;
};

struct KickEnvelopeCanvas {
  using State = KickEnvelopeCanvasState;

  std::vector<dsp::EnvPoint> curve_points;            // in list order; only t and v are drawn
  std::optional<std::vector<float>> preview_samples;  // −1..1 across the full width
  uint32_t axis_kind = 0;                             // 0 plain, 1 frequency, 2 signed amplitude
  float top_freq_hz = 0.0f;
  float instrument_length_ms = 0.0f;

  std::optional<ui::CanvasAction<EnvelopeEdit>> update(State& state, const ui::Event& event, ui::Rectangle bounds,
                                                       ui::Cursor cursor) const;
  void draw(const State& state, ui::Renderer& renderer, const ui::Theme& theme, ui::Rectangle bounds, ui::Cursor,
            ui::CanvasOutput& out) const;
  ui::MouseInteraction mouse_interaction(const State& state, ui::Rectangle bounds, ui::Cursor cursor) const;
};

// The whole canvas drawn into `frame` (its size is the canvas's).
ui::Geometry kick_envelope_draw(const KickEnvelopeCanvas& canvas, const EnvelopeCanvasState& state, ui::Frame frame);

}  // namespace orvane::kick
