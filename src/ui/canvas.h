// Canvas drawing: paths, frames that fill, stroke and place texts, the
// per-widget geometry cache, and the canvas widget that hosts a program (its
// own state, update, draw and pointer feedback). A canvas clips its drawing
// to its bounds.
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "ui/widget.h"

namespace orvane::ui {

class Path {
 public:
  const std::vector<PathCommand>& commands() const { return commands_; }
  bool finite() const {
    for (const auto& c : commands_)
      for (float v : c.v)
        if (!std::isfinite(v)) return false;
    return true;
  }

  static Path line(Point a, Point b);
  static Path rectangle(Point top_left, Size size);
  static Path circle(Point center, float radius);
  template <typename F>
  static Path build(F&& f);

 private:
  friend class PathBuilder;
  std::vector<PathCommand> commands_;
};

class PathBuilder {
 public:
  void move_to(Point p) { add(PathCommand::Kind::MoveTo, {p.x, p.y}); }
  void line_to(Point p) { add(PathCommand::Kind::LineTo, {p.x, p.y}); }
  void bezier_curve_to(Point c1, Point c2, Point end) {
    add(PathCommand::Kind::CubicTo, {c1.x, c1.y, c2.x, c2.y, end.x, end.y});
  }
  // An arc from `start` to `end` (radians, 0 pointing right), drawn clockwise
  // on the screen (towards growing angles, y pointing down); joined to the
  // current point by a line.
  void arc(Point center, float radius, float start, float end) {
    add(PathCommand::Kind::Arc, {center.x, center.y, radius, start, end});
  }
  void circle(Point center, float radius) {
    move_to({center.x + radius, center.y});
    arc(center, radius, 0.0f, 2.0f * std::numbers::pi_v<float>);
    close();
  }
  void rectangle(Point top_left, Size size) {
    add(PathCommand::Kind::Rectangle, {top_left.x, top_left.y, size.width, size.height});
  }
  void close() { add(PathCommand::Kind::Close, {}); }
  Path build() && { return std::move(path_); }

 private:
  void add(PathCommand::Kind kind, std::initializer_list<float> values) {
    PathCommand c;
    c.kind = kind;
    size_t i = 0;
    for (float v : values) c.v[i++] = v;
    path_.commands_.push_back(c);
  }
  Path path_;
};

template <typename F>
Path Path::build(F&& f) {
  PathBuilder b;
  f(b);
  return std::move(b).build();
}

inline Path Path::line(Point a, Point b) {
  return build([&](PathBuilder& p) {
    p.move_to(a);
    p.line_to(b);
  });
}
inline Path Path::rectangle(Point top_left, Size size) {
  return build([&](PathBuilder& p) { p.rectangle(top_left, size); });
}
inline Path Path::circle(Point center, float radius) {
  return build([&](PathBuilder& p) { p.circle(center, radius); });
}

// Strokes have butt caps and miter joins.
//
// `coarse_edges` is for dense translucent traces redrawn at every frame (a
// scope's trace, an analyser's spectrum: hundreds of short segments), whose
// full-precision antialiasing costs most of their frame. Their edges are
// antialiased on a 4 x 4 grid of samples per pixel, at a half to a fifth of
// the cost: inside and outside the stroke nothing changes, an edge pixel's
// coverage may differ from the default stroke's by up to about two fifths
// (a few levels at a trace's low alpha). Where the window draws without
// antialiasing, they are drawn without it as well.
struct Stroke {
  Color color;
  float width = 1.0f;
  bool coarse_edges = false;
};

// A text placed on a frame: its anchor point is its left, centre or right
// edge and its top, middle or bottom, as its alignments say.
using FrameText = CanvasText;

class FrameStore;

// A drawing surface of a given size in its own coordinates (origin top-left).
// Paths with a non-finite coordinate are dropped; the rest is kept.
class Frame {
 public:
  explicit Frame(Size size) : data_(std::make_shared<GeometryData>()) { data_->size = size; }
  Frame(Frame&&) = default;
  Frame& operator=(Frame&&) = default;
  // One frame, one drawing: a copy would share it.
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  Size size() const { return data_->size; }
  float width() const { return data_->size.width; }
  float height() const { return data_->size.height; }
  Point center() const { return {width() / 2.0f, height() / 2.0f}; }

  // Later drawing is moved by `offset`.
  void translate(Vector offset) { offset_ = offset_ + offset; }

  void fill(const Path& path, Color color) { add_path(CanvasItem::Kind::Fill, path, color, 0.0f); }
  // A fill whose edges are antialiased coarsely, as a stroke's may be (see
  // Stroke): a large translucent area under a trace renewed at every frame.
  void fill_coarse(const Path& path, Color color) { add_path(CanvasItem::Kind::Fill, path, color, 0.0f, true); }
  void fill_rectangle(Point top_left, Size size, Color color) { fill(Path::rectangle(top_left, size), color); }
  void stroke(const Path& path, const Stroke& stroke) {
    if (!std::isfinite(stroke.width)) {
      ++dropped_;
      return;
    }
    add_path(CanvasItem::Kind::Stroke, path, stroke.color, stroke.width, stroke.coarse_edges);
  }
  void fill_text(FrameText text) {
    if (!std::isfinite(text.position.x) || !std::isfinite(text.position.y) || !std::isfinite(text.size) ||
        !std::isfinite(text.line_height) || !text.color.finite()) {
      ++dropped_;
      return;
    }
    CanvasItem item;
    item.kind = CanvasItem::Kind::Text;
    item.text = static_cast<uint32_t>(data_->texts.size());
    text.position = text.position + offset_;
    data_->texts.push_back(std::move(text));
    data_->items.push_back(item);
  }

  uint32_t dropped() const { return dropped_; }
  Geometry into_geometry() && { return std::move(data_); }

 private:
  friend class FrameStore;
  Frame(Size size, std::shared_ptr<GeometryData> storage) : data_(std::move(storage)) { data_->size = size; }

  void add_path(CanvasItem::Kind kind, const Path& path, Color color, float width, bool coarse_edges = false) {
    if (!path.finite() || !color.finite()) {
      ++dropped_;
      return;
    }
    CanvasItem item;
    item.kind = kind;
    item.color = color;
    item.line_width = width;
    item.coarse_edges = coarse_edges;
    item.path.first = static_cast<uint32_t>(data_->commands.size());
    for (PathCommand c : path.commands()) {
      switch (c.kind) {
        case PathCommand::Kind::MoveTo:
        case PathCommand::Kind::LineTo:
        case PathCommand::Kind::Arc:
        case PathCommand::Kind::Rectangle:
          c.v[0] += offset_.x;
          c.v[1] += offset_.y;
          break;
        case PathCommand::Kind::CubicTo:
          for (int i = 0; i < 6; i += 2) {
            c.v[i] += offset_.x;
            c.v[i + 1] += offset_.y;
          }
          break;
        case PathCommand::Kind::Close: break;
      }
      data_->commands.push_back(c);
    }
    item.path.count = static_cast<uint32_t>(path.commands().size());
    data_->items.push_back(item);
  }

  std::shared_ptr<GeometryData> data_;
  Vector offset_;
  uint32_t dropped_ = 0;
};

// The memory of one canvas's frames, kept from frame to frame: a frame taken
// from it is built in the storage of an earlier geometry of this canvas that
// nothing holds any more, cleared but not freed, so drawing about as much as
// before allocates nothing. A geometry stays held for a frame or two after it
// was drawn (the renderer's recording, the compositor's copy of the frame on
// screen), so a few are kept in turn. Lives in a widget's state, which draws
// see as const.
class FrameStore {
 public:
  Frame frame(Size size) const {
    for (auto& kept : kept_) {
      if (kept && kept.use_count() == 1) {
        kept->commands.clear();
        kept->items.clear();
        kept->texts.clear();
        kept->raster = GeometryRaster{};
        return Frame(size, kept);
      }
    }
    // All in use: a new storage takes the place of the oldest.
    auto& slot = kept_[next_];
    next_ = (next_ + 1) % kept_.size();
    slot = std::make_shared<GeometryData>();
    return Frame(size, slot);
  }

 private:
  mutable std::array<std::shared_ptr<GeometryData>, 3> kept_;
  mutable size_t next_ = 0;
};

// Keeps one drawing between frames: drawn again only when the size changed or
// the cache was cleared, in the memory of the drawing it replaces. It lives
// in a widget's state, which draws see as const, so filling it is allowed
// through a const reference.
class GeometryCache {
 public:
  template <typename F>
  Geometry draw(Size size, F&& draw_fn) const {
    if (geometry_ && size_ == size) return geometry_;
    geometry_.reset();
    Frame frame = store_.frame(size);
    draw_fn(frame);
    geometry_ = std::move(frame).into_geometry();
    size_ = size;
    return geometry_;
  }
  void clear() { geometry_.reset(); }

 private:
  mutable Geometry geometry_;
  mutable Size size_;
  FrameStore store_;
};

// What a canvas program's update asks for.
template <typename Message>
struct CanvasAction {
  std::optional<Message> message;
  bool capture = false;
  std::optional<RedrawRequest> redraw;

  static CanvasAction publish(Message m) { return {std::move(m), false, std::nullopt}; }
  static CanvasAction request_redraw() { return {std::nullopt, false, RedrawRequest::next_frame()}; }
  CanvasAction&& and_capture() && { return capture = true, std::move(*this); }
};

// Where a program puts its geometries, in order, at the canvas's position.
class CanvasOutput {
 public:
  CanvasOutput(Renderer& renderer, Point origin, const FrameStore* frames = nullptr)
      : renderer_(renderer), origin_(origin), frames_(frames) {}
  void draw(const Geometry& g) { renderer_.draw_geometry(g, origin_); }
  // A frame for a drawing made anew every frame, built in the memory this
  // canvas kept of its earlier ones.
  Frame frame(Size size) const { return frames_ != nullptr ? frames_->frame(size) : Frame(size); }

 private:
  Renderer& renderer_;
  Point origin_;
  const FrameStore* frames_;
};

// A program drawn by a canvas. It declares `using State = ...;` (default
// constructible, kept in the widget tree) and these members:
//   std::optional<CanvasAction<Message>> update(State&, const Event&, Rectangle bounds, Cursor) const;
//   void draw(const State&, Renderer&, const Theme&, Rectangle bounds, Cursor, CanvasOutput&) const;
//   MouseInteraction mouse_interaction(const State&, Rectangle bounds, Cursor) const;
template <typename Message, typename Program>
class Canvas : public Widget<Message> {
 public:
  using ProgramState = typename Program::State;

  Canvas(Program program, Length width, Length height) : program_(std::move(program)), width_(width), height_(height) {}

  LengthSize size() const override { return {width_, height_}; }
  Node layout(Tree&, Renderer&, const Limits& limits) override { return atomic(limits, width_, height_); }
  Tag tag() const override { return Tag::of<HostState>(); }
  std::any state() const override { return HostState{}; }

  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer&, Clipboard&,
              Shell<Message>& shell, const Rectangle&) override {
    auto& host = tree.state_as<HostState>();
    const Rectangle bounds = layout.bounds();
    if (auto action = program_.update(host.program, event, bounds, cursor)) {
      if (action->message) shell.publish(std::move(*action->message));
      if (action->redraw) shell.request(*action->redraw);
      if (action->capture) shell.capture_event();
    }
    // Pointer feedback that changed since the last drawn frame needs a frame.
    if (shell.redraw_request().kind != RedrawRequest::Kind::NextFrame) {
      const MouseInteraction now = program_.mouse_interaction(host.program, bounds, cursor);
      if (std::holds_alternative<input::RedrawRequested>(event)) {
        host.last_interaction = now;
      } else if (now != host.last_interaction) {
        shell.request_redraw();
      }
    }
  }

  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor cursor,
            const Rectangle&) const override {
    const Rectangle bounds = layout.bounds();
    if (bounds.width < 1.0f || bounds.height < 1.0f) return;
    const auto& host = tree.state_as<HostState>();
    renderer.with_layer(bounds, [&] {
      CanvasOutput out(renderer, bounds.position(), &host.frames);
      program_.draw(host.program, renderer, theme, bounds, cursor, out);
    });
  }

  MouseInteraction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle&,
                                     Renderer&) const override {
    return program_.mouse_interaction(tree.state_as<HostState>().program, layout.bounds(), cursor);
  }

 private:
  struct HostState {
    ProgramState program{};
    MouseInteraction last_interaction = MouseInteraction::None;
    FrameStore frames;
  };

  Program program_;
  Length width_, height_;
};

}  // namespace orvane::ui
