// What a draw records: quads, texts, images and canvas geometry, each in
// logical pixels at its final position, grouped in clip layers. A recorded
// frame is plain data, so the compositor can compare it with the frame it
// drew last and redraw only what changed.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/geometry.h"

namespace orvane::ui {

// A font: a family (null: the default sans-serif face) and a weight.
struct Font {
  const char* family = nullptr;  // a name of static lifetime, e.g. "DejaVu Sans" or "lucide"
  bool bold = false;
  bool monospace = false;

  static constexpr Font default_font() { return {}; }
  static constexpr Font named(const char* family) { return {family, false, false}; }
  bool operator==(const Font& o) const {
    if (bold != o.bold || monospace != o.monospace) return false;
    if (family == o.family) return true;
    return family != nullptr && o.family != nullptr && std::strcmp(family, o.family) == 0;
  }
};

inline constexpr const char* kIconFamily = "lucide";
// The embedded DejaVu Sans, under a family name of its own so that no
// installed font takes its place (a request for "DejaVu Sans" gets it too).
inline constexpr const char* kDefaultFamily = "Orvane Sans";

using TextAlign = Alignment;

struct Quad {
  Rectangle bounds;
  Color background = Color::transparent();
  Border border;
  bool operator==(const Quad&) const = default;
};

// A text laid out in a box: wrapped at the box's width, aligned inside it,
// and clipped to `clip`.
struct TextPrimitive {
  uint32_t offset = 0;  // the content, in the frame's text store
  uint32_t length = 0;
  Rectangle bounds;
  float size = 16.0f;
  float line_height = 1.3f;  // a factor of `size`
  Font font;
  TextAlign horizontal = TextAlign::Start;
  TextAlign vertical = TextAlign::Start;
  Color color;
  Rectangle clip;
};

// 32-bit pixels, premultiplied ARGB in native byte order (what Cairo and the
// X server's 32-bit visuals use).
struct ImageData {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;
};
using ImageHandle = std::shared_ptr<const ImageData>;

struct ImagePrimitive {
  ImageHandle image;
  Rectangle bounds;
  bool operator==(const ImagePrimitive&) const = default;
};

// Canvas drawing, made of path commands.
struct PathCommand {
  enum class Kind : uint8_t { MoveTo, LineTo, CubicTo, Arc, Close, Rectangle };
  Kind kind = Kind::MoveTo;
  float v[6] = {0, 0, 0, 0, 0, 0};  // MoveTo/LineTo: x y; CubicTo: c1 c2 end; Arc: cx cy r a0 a1; Rectangle: x y w h
  bool operator==(const PathCommand& o) const { return kind == o.kind && std::memcmp(v, o.v, sizeof v) == 0; }
};

struct CanvasPath {
  uint32_t first = 0;  // range in the geometry's commands
  uint32_t count = 0;
  bool operator==(const CanvasPath&) const = default;
};

struct CanvasText {
  std::string content;
  Point position;  // the anchor point, placed by the alignments
  float size = 16.0f;
  float line_height = 1.3f;
  Font font;
  TextAlign horizontal = TextAlign::Start;
  TextAlign vertical = TextAlign::Start;
  Color color;
  bool operator==(const CanvasText&) const = default;
};

struct CanvasItem {
  enum class Kind : uint8_t { Fill, Stroke, Text };
  Kind kind = Kind::Fill;
  CanvasPath path;
  Color color;
  float line_width = 1.0f;
  bool coarse_edges = false;  // edges antialiased coarsely (see Stroke)
  uint32_t text = 0;          // index in texts
  bool operator==(const CanvasItem&) const = default;
};

// The pixels of a geometry drawn once at a scale and sub-pixel offset, kept so
// that a geometry drawn again in later frames (a cached canvas) is copied
// instead of rasterised anew. One geometry drawn in many places (a control's
// mark) keeps a few offsets' pixels.
struct GeometryRaster {
  struct Pixels {
    std::shared_ptr<void> surface;
    float scale = 0.0f;
    float phase_x = 0.0f;
    float phase_y = 0.0f;
  };
  std::shared_ptr<void> surface;  // a Cairo image surface: the pixels used last
  float scale = 0.0f;
  float phase_x = 0.0f;  // the fractional part of the device origin
  float phase_y = 0.0f;
  uint32_t draws = 0;          // how often the geometry was drawn
  std::vector<Pixels> others;  // pixels at other offsets, the least recently used first
};

// A finished canvas frame: its items in frame coordinates and the frame's size
// (drawing is clipped to it).
struct GeometryData {
  Size size;
  std::vector<PathCommand> commands;
  std::vector<CanvasItem> items;
  std::vector<CanvasText> texts;
  mutable GeometryRaster raster;
  bool operator==(const GeometryData& o) const {
    return size == o.size && commands == o.commands && items == o.items && texts == o.texts;
  }
};
using Geometry = std::shared_ptr<const GeometryData>;

struct GeometryPrimitive {
  Geometry geometry;
  Vector translation;
  bool operator==(const GeometryPrimitive& o) const {
    if (translation != o.translation) return false;
    if (geometry == o.geometry) return true;
    return geometry && o.geometry && *geometry == *o.geometry;
  }
};

using Primitive = std::variant<Quad, TextPrimitive, ImagePrimitive, GeometryPrimitive>;

// A run of primitives drawn under one clip rectangle.
struct Segment {
  Rectangle clip;
  uint32_t first = 0;
  uint32_t count = 0;
  bool operator==(const Segment&) const = default;
};

// One recorded frame. Clearing keeps the storage, so recording the same frame
// again allocates nothing.
struct RecordedFrame {
  Rectangle bounds;
  std::vector<Primitive> primitives;
  std::vector<Segment> segments;
  std::string text_store;

  void clear(Rectangle b) {
    bounds = b;
    primitives.clear();
    segments.clear();
    text_store.clear();
  }
  std::string_view text(const TextPrimitive& t) const {
    return std::string_view(text_store).substr(t.offset, t.length);
  }
};

// The area a primitive may touch, for damage tracking.
Rectangle primitive_area(const Primitive& p);
// Whether a primitive looks the same in both frames.
bool same_primitive(const RecordedFrame& a, const Primitive& pa, const RecordedFrame& b, const Primitive& pb);
// The region that differs between two frames (empty when none does); the
// whole of `next.bounds` when they cannot be compared primitive by primitive.
Rectangle damage(const RecordedFrame& previous, const RecordedFrame& next);

// The same as a few rectangles, each within `next.bounds`, that together
// cover every difference: separate changes (a meter at each side of a
// window) stay separate instead of joining into the box around both. At most
// kMaxDamageRegions; none when nothing differs.
inline constexpr size_t kMaxDamageRegions = 8;
std::vector<Rectangle> damage_regions(const RecordedFrame& previous, const RecordedFrame& next);

}  // namespace orvane::ui
