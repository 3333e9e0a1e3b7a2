// The sample editor's own widgets: the timeline ruler above the waveform,
// the zoom scroll bar below it, and the waveform view holding its clip.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "sample_editor/document.h"
#include "ui/canvas.h"
#include "ui/controls.h"
#include "widgets/leaf.h"
#include "widgets/waveform.h"

namespace orvane::sample_editor {

// The toolbar's icons: code points of the embedded "lucide" icon font, each
// beside the name of the glyph the font draws there (the font's code points
// are its own: a glyph is looked up by its name, never by its number in
// another edition of the font).
struct ToolbarIcon {
  char32_t code_point;
  const char* glyph;
};
namespace toolbar_icons {
inline constexpr ToolbarIcon kUndo{0xE19B, "undo"};
inline constexpr ToolbarIcon kRedo{0xE143, "redo"};
inline constexpr ToolbarIcon kRewindToStart{0xE147, "rewind"};
inline constexpr ToolbarIcon kPlay{0xE13C, "play"};
inline constexpr ToolbarIcon kStop{0xE167, "square"};
inline constexpr ToolbarIcon kLoop{0xE146, "repeat"};
inline constexpr ToolbarIcon kGoToEnd{0xE0BD, "fast-forward"};
inline constexpr ToolbarIcon kNextZeroCrossing{0xE049, "arrow-right"};
inline constexpr ToolbarIcon kFadeIn{0xE191, "trending-up"};
inline constexpr ToolbarIcon kFadeOut{0xE190, "trending-down"};
inline constexpr ToolbarIcon kDetectMarkers{0xE0D1, "flag"};
inline constexpr ToolbarIcon kIncreaseVolume{0xE04A, "arrow-up"};
inline constexpr ToolbarIcon kDecreaseVolume{0xE042, "arrow-down"};
inline constexpr ToolbarIcon kClose{0xE1B2, "x"};
// With the tooltip each one's button shows.
inline constexpr std::pair<ToolbarIcon, const char*> kAll[] = {
    {kUndo, "Undo"},
    {kRedo, "Redo"},
    {kRewindToStart, "Rewind to start"},
    {kPlay, "Play"},
    {kStop, "Stop"},
    {kLoop, "Loop selection or entire file"},
    {kGoToEnd, "Go to end"},
    {kNextZeroCrossing, "Next zero crossing"},
    {kFadeIn, "Fade in"},
    {kFadeOut, "Fade out"},
    {kDetectMarkers, "Detect markers"},
    {kIncreaseVolume, "Increase volume"},
    {kDecreaseVolume, "Decrease volume"},
    {kClose, "Close editor"},
};
}  // namespace toolbar_icons

// "mm:ss" or "mm:ss.d..." for a tick at `seconds` with ticks `step` apart.
std::string format_time_label(double seconds, double step);
// The major tick spacing for `span` seconds over `width` pixels.
double ruler_step(double span, float width);
// The ruler's drawing into a frame of its size.
void draw_ruler(ui::Frame& frame, double start_seconds, double end_seconds);

struct ScrollBarGeometry {
  bool fixed_span = true;
  float span = 1.0f;
  float total = 1.0f;
  float position = 0.0f;
  float min_thumb_length = 12.0f;

  // The visible share; the bar works only below the whole.
  float effective_span(const ui::Rectangle& track) const {
    return fixed_span ? span : std::max(track.width / total, 0.0f);
  }
  bool active(const ui::Rectangle& track) const { return effective_span(track) < 1.0f - 0x1p-23f; }
  ui::Rectangle thumb(const ui::Rectangle& track) const;
  // The position one page from here towards x.
  float page_position(const ui::Rectangle& track, float x) const;
};

template <typename Message>
class TimelineRuler : public widgets::LeafWidget<Message> {
 public:
  TimelineRuler(double start, double end)
      : widgets::LeafWidget<Message>(ui::Length::fill(), ui::Length::fixed(26.0f)), start_(start), end_(end) {}
  void draw(const ui::Tree&, ui::Renderer& renderer, const ui::Theme&, const ui::Style&, ui::Layout layout, ui::Cursor,
            const ui::Rectangle&) const override {
    const ui::Rectangle b = layout.bounds();
    if (b.width < 1.0f || b.height < 1.0f) return;
    ui::Frame frame(b.size());
    draw_ruler(frame, start_, end_);
    renderer.draw_geometry(std::move(frame).into_geometry(), b.position());
  }

 private:
  double start_, end_;
};

struct ZoomScrollBarState {
  float grab_offset = 0.0f;
  bool dragging = false;
};

template <typename Message>
class ZoomScrollBar : public widgets::LeafWidget<Message> {
 public:
  ZoomScrollBar(ScrollBarGeometry g, std::function<Message(float)> on_scroll)
      : widgets::LeafWidget<Message>(ui::Length::fill(), ui::Length::fixed(12.0f)),
        g_(g),
        on_scroll_(std::move(on_scroll)) {}

  ui::Tag tag() const override { return ui::Tag::of<ZoomScrollBarState>(); }
  std::any state() const override { return ZoomScrollBarState{}; }

  void draw(const ui::Tree&, ui::Renderer& renderer, const ui::Theme&, const ui::Style&, ui::Layout layout,
            ui::Cursor cursor, const ui::Rectangle&) const override {
    const ui::Rectangle b = layout.bounds();
    if (!g_.active(b)) return;
    renderer.fill_quad(
        {b, ui::Color::rgb8(66, 70, 77), ui::Border{ui::Color::rgb8(48, 51, 60), 1.0f, ui::Radius::all(2)}});
    const ui::Rectangle t = g_.thumb(b);
    const bool hot = cursor.is_over(t);
    renderer.fill_quad({t, hot ? ui::Color::rgb8(117, 194, 255) : ui::Color::rgb8(139, 144, 151),
                        ui::Border{ui::Color::transparent(), 1.0f, ui::Radius::all(2)}});
  }

  void update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor, ui::Renderer&,
              ui::Clipboard&, ui::Shell<Message>& shell, const ui::Rectangle&) override {
    auto& s = tree.state_as<ZoomScrollBarState>();
    const ui::Rectangle b = layout.bounds();
    if (!g_.active(b)) {
      s.dragging = false;
      return;
    }
    if (std::holds_alternative<ui::input::CursorMoved>(event) || std::holds_alternative<ui::input::CursorLeft>(event))
      shell.request_redraw();  // the thumb's hover colour
    const auto pos = cursor.position();
    if (ui::is_left_release(event)) {
      s.dragging = false;
      return;
    }
    if (!pos) return;
    if (ui::is_left_press(event) && cursor.is_over(b)) {
      const ui::Rectangle t = g_.thumb(b);
      if (pos->x >= t.x && pos->x <= t.x + t.width) {
        s.dragging = true;
        s.grab_offset = std::clamp(pos->x - t.x, 0.0f, t.width);
      } else {
        shell.publish(on_scroll_(g_.page_position(b, pos->x)));
      }
      shell.capture_event();
    } else if (std::holds_alternative<ui::input::CursorMoved>(event) && s.dragging) {
      const ui::Rectangle t = g_.thumb(b);
      const float r = std::max(b.width - t.width, 0.0f);
      const float p =
          r > 0x1p-23f ? std::clamp(std::clamp(pos->x - b.x - s.grab_offset, 0.0f, r) / r, 0.0f, 1.0f) : 0.0f;
      shell.publish(on_scroll_(p));
      shell.capture_event();
    }
  }

 private:
  ScrollBarGeometry g_;
  std::function<Message(float)> on_scroll_;
};

// The waveform view over a rendered clip it holds a reference to, so the
// channel spans it draws stay valid whatever the editor loads meanwhile.
template <typename Message>
class ClipWaveform : public widgets::WaveformView<Message> {
 public:
  ClipWaveform(std::shared_ptr<const RenderedClip> clip, widgets::WaveformData d, widgets::WaveformMessages<Message> m)
      : widgets::WaveformView<Message>(std::move(d), std::move(m)), clip_(std::move(clip)) {}

 private:
  std::shared_ptr<const RenderedClip> clip_;
};

}  // namespace orvane::sample_editor
