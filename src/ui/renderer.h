// The renderer widgets draw into. It records primitives in logical pixels
// under the current translation and clip layer; the compositor rasterises the
// recording. A primitive with a non-finite number is dropped where it is
// recorded, so one bad value (a knob whose range is empty) cannot spoil the
// rest of the frame. One renderer belongs to one window thread.
#pragma once

#include <string_view>
#include <vector>

#include "ui/primitive.h"
#include "ui/text.h"

namespace orvane::ui {

class Renderer {
 public:
  Renderer() = default;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Starts recording a new frame over `bounds`; the previous recording is gone.
  void start_frame(Rectangle bounds);
  const RecordedFrame& frame() const { return frame_; }

  void fill_quad(const Quad& quad);
  // `bounds` is the text's box (it wraps at the box's width), `clip` the area
  // it may paint. Invalid UTF-8 is drawn with replacement marks.
  void fill_text(std::string_view content, const Rectangle& bounds, float size, float line_height, Font font,
                 TextAlign horizontal, TextAlign vertical, Color color, const Rectangle& clip);
  void draw_image(const ImageHandle& image, const Rectangle& bounds);
  // A finished canvas frame with its top-left corner at `position`.
  void draw_geometry(const Geometry& geometry, Point position);

  // Everything recorded until end_layer() is clipped to `clip` (in the
  // current translation) and drawn above what came before.
  void start_layer(const Rectangle& clip);
  void end_layer();
  // Everything recorded until end_translation() is moved by `offset`.
  void start_translation(Vector offset);
  void end_translation();

  template <typename F>
  void with_layer(const Rectangle& clip, F&& f) {
    start_layer(clip);
    f();
    end_layer();
  }
  template <typename F>
  void with_translation(Vector offset, F&& f) {
    start_translation(offset);
    f();
    end_translation();
  }

  TextEngine& text() { return text_; }
  float default_text_size() const { return default_text_size_; }
  void set_default_text_size(float s) { default_text_size_ = s; }
  // Whether shapes and text are drawn with antialiased edges.
  bool antialiasing() const { return antialiasing_; }
  void set_antialiasing(bool on) {
    antialiasing_ = on;
    text_.set_antialiasing(on);
  }
  // Primitives dropped since the frame started (non-finite values).
  uint32_t dropped() const { return dropped_; }

 private:
  void push(Primitive p);
  void begin_segment(const Rectangle& clip);

  RecordedFrame frame_;
  std::vector<Rectangle> clips_;
  std::vector<Vector> translations_;
  Vector translation_;
  TextEngine text_;
  float default_text_size_ = 16.0f;
  bool antialiasing_ = true;
  uint32_t dropped_ = 0;
};

}  // namespace orvane::ui
