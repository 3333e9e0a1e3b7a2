// The sample editor's waveform view: one lane per channel with the min/max
// envelope of the visible frames, the selection and loop-crossfade bands, the
// playhead and the markers, and the mouse gestures over it (click, double
// click, drag, wheel, right and middle clicks, and the Ctrl drag of the
// crossfade from a selection edge).
//
// Every draw finds the min/max of each pixel column. A long clip scanned
// whole is far too slow for a frame, so the samples' owner may keep a
// `WaveformSummary` per channel (min/max of power-of-two blocks), renewed
// after each edit: whole blocks come from it and only the ragged ends of a
// column are scanned, giving exactly the values of the plain scan.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ui/canvas.h"
#include "widgets/common.h"
#include "widgets/leaf.h"

namespace orvane::widgets {

// The min/max of one channel's samples in blocks of 64, 1024, 16384... frames
// (each level folds 16 blocks of the one below). NaN samples are left out.
class WaveformSummary {
 public:
  WaveformSummary() = default;
  explicit WaveformSummary(std::span<const float> samples) { renew(samples); }

  // Computed anew for these samples.
  void renew(std::span<const float> samples);
  // The frames [first, last) were changed in place (same length): only the
  // blocks over them are computed anew.
  void renew(std::span<const float> samples, size_t first, size_t last);

  size_t frames() const { return frames_; }
  // Changes with every renewal (unique in the process), so a drawing made
  // from these samples can tell that they were edited.
  uint64_t stamp() const { return stamp_; }
  // Widens [lo, hi] by the samples of frames [s0, s1), as a plain scan would.
  void fold(std::span<const float> samples, size_t s0, size_t s1, float& lo, float& hi) const;

 private:
  static constexpr unsigned kBaseShift = 6;
  static constexpr unsigned kLevelShift = 4;
  struct Level {
    std::vector<float> min, max;
  };
  unsigned shift(size_t level) const { return kBaseShift + kLevelShift * static_cast<unsigned>(level); }
  void compute_block(std::span<const float> samples, size_t level, size_t block);
  void fold_level(std::span<const float> samples, size_t level, size_t s0, size_t s1, float& lo, float& hi) const;

  std::vector<Level> levels_;
  size_t frames_ = 0;
  uint64_t stamp_ = 0;
};

// Widens [lo, hi] by the samples of frames [s0, s1), NaN skipped.
void fold_samples(std::span<const float> samples, size_t s0, size_t s1, float& lo, float& hi);

struct WaveformMarker {
  uint64_t position = 0;  // frame
  std::string name;
};

enum class CrossfadeEdge : uint8_t { Start = 0, End = 1, None = 2 };

// What the view shows, as clip fractions where not said otherwise.
struct WaveformData {
  std::vector<std::span<const float>> channels;
  // Per channel, optional (null or shorter list: the plain scan); a summary
  // whose frame count differs from its channel's is not used.
  std::vector<const WaveformSummary*> summaries;
  std::vector<WaveformMarker> markers;
  std::optional<float> playhead;
  std::string empty_message;
  float view_start = 0.0f;
  float view_end = 1.0f;
  std::optional<std::pair<float, float>> selection;
  std::optional<std::pair<float, float>> crossfade_region;
  float peak = 0.0f;

  // The length of the shortest channel (0 without channels).
  size_t frame_count() const;
  // Whether the window is a finite, non-empty range: otherwise nothing is
  // placed by it (bands, playhead, markers) and the hit tests find nothing.
  bool window_usable() const;
  // The key of the lanes' drawing at this size, when every channel has its
  // summary (whose stamp tells edits apart); none otherwise.
  std::optional<uint64_t> lanes_key(ui::Size size) const;
  // A clip fraction as a width fraction of the view.
  float to_view(float q) const { return (q - view_start) / (view_end - view_start); }
};

// Renderers, in widget-local coordinates of a frame of the widget's size.
void draw_waveform_lanes(ui::Frame& frame, const WaveformData& data, size_t frames);
void draw_selection_band(ui::Frame& frame, float a, float b);
void draw_crossfade_band(ui::Frame& frame, float a, float b);
void draw_playhead(ui::Frame& frame, float p);
void draw_markers(ui::Frame& frame, const WaveformData& data, size_t frames);
void draw_empty_message(ui::Frame& frame, const std::string& text);
// The background with the lanes, or with the empty message when there are no
// frames.
void draw_waveform_base(ui::Frame& frame, const WaveformData& data);
// The bands, playhead and markers over the lanes.
void draw_waveform_overlays(ui::Frame& frame, const WaveformData& data);
// What lies over the selection band: the crossfade band, playhead and markers.
void draw_waveform_marks(ui::Frame& frame, const WaveformData& data);
// The visible selection as view fractions, when there is one to draw.
std::optional<std::pair<float, float>> visible_selection(const WaveformData& data);
// The selection band of a view at `bounds` (window coordinates) between view
// fractions a and b, looking as draw_selection_band does, recorded as
// rectangles cut at fixed columns of the window: while one edge is dragged
// only the pieces near it change, so a frame redraws a narrow strip instead
// of the whole view. The number of pieces depends on the bounds alone.
void draw_selection_pieces(ui::Renderer& renderer, const ui::Rectangle& bounds, float a, float b);
// The whole view: background, lanes, bands, playhead and markers.
void draw_waveform(ui::Frame& frame, const WaveformData& data);

// The pointer as a width fraction of the view, when it is over the view.
std::optional<float> cursor_fraction(ui::Cursor cursor, const ui::Rectangle& bounds);
// The crossfade's inner edges when `edge` is dragged to `f`, mirrored about
// the centre of the visible selection [a, b] and kept inside it.
std::pair<float, float> clamp_selection_span(CrossfadeEdge edge, float a, float b, float f);

// Whether a marker lies within 8 pixels of the pointer (width fraction f of a
// view W wide).
bool marker_hit_test(const WaveformData& data, float f, float w);
// The selection edge within 6 pixels of the pointer (the nearer; the start on
// a tie).
CrossfadeEdge selection_edge_hit_test(const WaveformData& data, float f, float w);
// The crossfade span a drag of `edge` to `f` gives, when a visible selection
// exists.
std::optional<std::pair<float, float>> crossfade_drag_span(const WaveformData& data, CrossfadeEdge edge, float f);

// Lines of a wheel movement given in lines or in pixels (16 pixels a line).
inline float wheel_lines(float delta, bool in_pixels) { return in_pixels ? delta / 16.0f : delta; }

struct WaveformViewState {
  std::optional<Instant> last_press;
  std::optional<ui::Point> press;  // relative to the view
  ui::ModifierSet modifiers = 0;
  bool dragging = false;
  CrossfadeEdge crossfade_edge = CrossfadeEdge::None;
  // The background and lanes of a summarised clip, kept while the clip, its
  // edits, the window, the peak and the size stay the same (playback ticks
  // and drags draw only the overlays anew).
  KeyedGeometryCache lanes;
  // The drawing made anew at every draw (the overlays, or the whole view
  // without summaries), built in the memory of earlier ones.
  ui::FrameStore frames;
};

template <typename Message>
struct WaveformMessages {
  std::function<Message(float)> on_click, on_double_click, on_drag_start, on_drag, on_drag_end, on_right_click,
      on_marker_middle_click, on_middle_click;
  std::function<Message(float lines, float f, float width)> on_scroll;
  std::function<Message(float start, float end)> on_crossfade_drag;
};

template <typename Message>
class WaveformView;

// The crossfade message of a drag of `edge` to `f`, when there is one.
template <typename Message>
std::optional<Message> crossfade_handle_drag(const WaveformView<Message>& view, CrossfadeEdge edge, float f) {
  if (!view.messages.on_crossfade_drag) return std::nullopt;
  const auto span = crossfade_drag_span(view.data, edge, f);
  if (!span) return std::nullopt;
  return view.messages.on_crossfade_drag(span->first, span->second);
}

template <typename Message>
class WaveformView : public ui::Widget<Message> {
 public:
  WaveformView(WaveformData d, WaveformMessages<Message> m) : data(std::move(d)), messages(std::move(m)) {}

  WaveformData data;
  WaveformMessages<Message> messages;
  ui::Length width = ui::Length::fill();
  ui::Length height = ui::Length::fill();

  ui::LengthSize size() const override { return {width, height}; }
  ui::Node layout(ui::Tree&, ui::Renderer&, const ui::Limits& limits) override {
    return ui::atomic(limits, width, height);
  }
  ui::Tag tag() const override { return ui::Tag::of<WaveformViewState>(); }
  std::any state() const override { return WaveformViewState{}; }

  void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme&, const ui::Style&, ui::Layout layout,
            ui::Cursor, const ui::Rectangle&) const override {
    const ui::Rectangle b = layout.bounds();
    if (b.width < 1.0f || b.height < 1.0f) return;
    const auto& s = tree.state_as<WaveformViewState>();
    if (const auto key = data.lanes_key(b.size())) {
      renderer.draw_geometry(s.lanes.draw(*key, b.size(), [&](ui::Frame& f) { draw_waveform_base(f, data); }),
                             b.position());
      if (const auto sel = visible_selection(data)) draw_selection_pieces(renderer, b, sel->first, sel->second);
      ui::Frame overlays = s.frames.frame(b.size());
      draw_waveform_marks(overlays, data);
      renderer.draw_geometry(std::move(overlays).into_geometry(), b.position());
      return;
    }
    ui::Frame frame = s.frames.frame(b.size());
    draw_waveform(frame, data);
    renderer.draw_geometry(std::move(frame).into_geometry(), b.position());
  }

  void update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor, ui::Renderer&,
              ui::Clipboard&, ui::Shell<Message>& shell, const ui::Rectangle&) override {
    auto& s = tree.state_as<WaveformViewState>();
    const ui::Rectangle b = layout.bounds();
    const auto send = [&](const auto& make, auto... args) {
      if (!make) return;
      shell.publish(make(args...));
      shell.capture_event();
    };
    const auto send_crossfade = [&](CrossfadeEdge edge, float f) {
      if (auto m = crossfade_handle_drag(*this, edge, f)) {
        shell.publish(std::move(*m));
        shell.capture_event();
      }
    };
    if (const auto* m = std::get_if<ui::input::ModifiersChanged>(&event)) {
      s.modifiers = m->modifiers;
      return;
    }
    const auto f = cursor_fraction(cursor, b);
    if (!f) return;
    const ui::Point local{cursor.position()->x - b.x, cursor.position()->y - b.y};
    if (std::holds_alternative<ui::input::CursorMoved>(event)) {
      if (s.crossfade_edge != CrossfadeEdge::None) {
        send_crossfade(s.crossfade_edge, *f);
      } else if (s.press && !s.dragging && std::fabs(local.x - s.press->x) > 2.0f) {
        s.dragging = true;
        send(messages.on_drag_start, *f);
      } else if (s.dragging) {
        send(messages.on_drag, *f);
      }
    } else if (const auto* p = std::get_if<ui::input::ButtonPressed>(&event)) {
      switch (p->button.kind) {
        case ui::Button::Kind::Left: {
          const Instant t = now();
          if (is_double_click(s.last_press, t)) {
            s.last_press = t;
            s.press.reset();
            s.dragging = false;
            s.crossfade_edge = CrossfadeEdge::None;
            send(messages.on_double_click, *f);
            return;
          }
          s.last_press = t;
          if (s.modifiers & ui::mods::kControl) {
            const CrossfadeEdge edge = selection_edge_hit_test(data, *f, b.width);
            if (edge != CrossfadeEdge::None) {
              s.press.reset();
              s.dragging = false;
              s.crossfade_edge = edge;
              send_crossfade(edge, *f);
              return;
            }
          }
          s.press = local;
          s.dragging = false;
          s.crossfade_edge = CrossfadeEdge::None;
          break;
        }
        case ui::Button::Kind::Right: send(messages.on_right_click, *f); break;
        case ui::Button::Kind::Middle:
          if (marker_hit_test(data, *f, b.width)) {
            send(messages.on_marker_middle_click, *f);
          } else {
            send(messages.on_middle_click, *f);
          }
          break;
        case ui::Button::Kind::Other: break;
      }
    } else if (const auto* r = std::get_if<ui::input::ButtonReleased>(&event)) {
      if (r->button.kind != ui::Button::Kind::Left) return;
      const CrossfadeEdge edge = std::exchange(s.crossfade_edge, CrossfadeEdge::None);
      if (edge != CrossfadeEdge::None) {
        send_crossfade(edge, *f);
      } else if (s.dragging) {
        s.dragging = false;
        s.press.reset();
        send(messages.on_drag_end, *f);
      } else if (s.press) {
        s.press.reset();
        send(messages.on_click, *f);
      }
    } else if (const auto w = ui::wheel_delta(event)) {
      send(messages.on_scroll, wheel_lines(w->y, w->in_pixels), *f, b.width);
    }
  }
};

}  // namespace orvane::widgets
