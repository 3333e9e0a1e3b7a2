#include "ui/compositor.h"
#include "ui/kept_pixels.h"

#include <cairo.h>
#include <sys/ipc.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <unordered_map>
#include <vector>

namespace orvane::ui {
namespace {

void rounded_rectangle(cairo_t* cr, double x, double y, double w, double h, const std::array<float, 4>& radii) {
  const double limit = std::max(0.0, std::min(w, h) / 2.0);
  double r[4];
  for (int i = 0; i < 4; ++i) r[i] = std::clamp(static_cast<double>(radii[i]), 0.0, limit);
  const double pi = std::numbers::pi;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r[1], y + r[1], r[1], -pi / 2, 0);
  cairo_arc(cr, x + w - r[2], y + h - r[2], r[2], 0, pi / 2);
  cairo_arc(cr, x + r[3], y + h - r[3], r[3], pi / 2, pi);
  cairo_arc(cr, x + r[0], y + r[0], r[0], pi, 3 * pi / 2);
  cairo_close_path(cr);
}

void fill_quad_background(cairo_t* cr, const Quad& q) {
  const Rectangle& b = q.bounds;
  rounded_rectangle(cr, b.x, b.y, b.width, b.height, q.border.radius.corners);
  cairo_set_source_rgba(cr, q.background.r, q.background.g, q.background.b, q.background.a);
  cairo_fill(cr);
}

// The border lies inside the bounds: the outer edge follows the radii, the
// inner one the radii less the width.
void fill_quad_border(cairo_t* cr, const Quad& q, float bw) {
  const Rectangle& b = q.bounds;
  std::array<float, 4> inner;
  for (int i = 0; i < 4; ++i) inner[i] = std::max(0.0f, q.border.radius.corners[i] - bw);
  rounded_rectangle(cr, b.x, b.y, b.width, b.height, q.border.radius.corners);
  rounded_rectangle(cr, b.x + bw, b.y + bw, b.width - 2 * bw, b.height - 2 * bw, inner);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  const Color& c = q.border.color;
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
  cairo_fill(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

float border_width(const Quad& q) {
  const Rectangle& b = q.bounds;
  return std::min({q.border.width, b.width / 2.0f, b.height / 2.0f});
}
bool has_background(const Quad& q) { return q.background.a > 0.0f; }
bool has_border(const Quad& q) { return border_width(q) > 0.0f && q.border.color.a > 0.0f; }

void draw_quad_directly(cairo_t* cr, const Quad& q) {
  if (has_background(q)) fill_quad_background(cr, q);
  if (has_border(q)) fill_quad_border(cr, q, border_width(q));
}

// Where the compositor's clip lies in device pixels, in Cairo's 24.8 fixed
// point (how Cairo itself holds it): the damage region's whole pixels and a
// segment's clip, which at a fractional scale may fall between pixels.
struct DeviceClip {
  int64_t left, top, right, bottom;
  bool aligned() const { return left % 256 == 0 && top % 256 == 0 && right % 256 == 0 && bottom % 256 == 0; }
  bool contains(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
    return left <= x0 * 256 && top <= y0 * 256 && right >= x1 * 256 && bottom >= y1 * 256;
  }
};

int64_t to_fixed(double v) { return static_cast<int64_t>(std::nearbyint(v * 256.0)); }

}  // namespace

// Rounded quads are most of what a frame of controls draws, and an
// antialiased fill of a curved outline costs several times a copy of its
// pixels. An opaque rounded quad that stays from one frame to the next has
// the coverage of each of its layers (background, border) rasterised once
// per size, corners, border, colours, scale and sub-pixel offset of its
// origin (the coverage is the same at every whole-pixel position), kept as
// 8-bit masks, and blended in its colour through them wherever it is drawn.
// Where Cairo's fill rounds its blend once, the masked blend rounds twice, so
// an antialiased edge pixel may differ from a fill by one level.
class QuadRasters {
 public:
  struct Key {
    double phase_x = 0, phase_y = 0;  // the origin's fraction of a device pixel
    float scale = 0;
    float width = 0, height = 0;
    std::array<float, 4> radii{};
    float border_width = 0;
    Color background, border;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      uint64_t h = 0xcbf29ce484222325ull;
      auto add = [&h](uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
      add(std::bit_cast<uint64_t>(k.phase_x));
      add(std::bit_cast<uint64_t>(k.phase_y));
      for (float v :
           {k.scale, k.width, k.height, k.radii[0], k.radii[1], k.radii[2], k.radii[3], k.border_width, k.background.r,
            k.background.g, k.background.b, k.background.a, k.border.r, k.border.g, k.border.b, k.border.a})
        add(std::bit_cast<uint32_t>(v));
      h ^= h >> 33;
      h *= 0xff51afd7ed558ccdull;
      h ^= h >> 33;
      return static_cast<size_t>(h);
    }
  };
  struct Entry {
    cairo_surface_t* background = nullptr;
    cairo_surface_t* border = nullptr;
    bool rasterised = false;
    uint64_t last_frame = 0;
    size_t bytes = 0;
  };

  ~QuadRasters() {
    for (auto& [key, e] : entries_) release(e);
  }

  // Called once per presented frame; drops the entries used least recently
  // when the kept masks grow past their budget.
  void next_frame() {
    ++frame_;
    if (bytes_ <= kBudgetBytes && entries_.size() <= kMaxEntries) return;
    std::vector<uint64_t> uses;
    uses.reserve(entries_.size());
    for (auto& [key, e] : entries_) uses.push_back(e.last_frame);
    std::nth_element(uses.begin(), uses.begin() + uses.size() / 2, uses.end());
    const uint64_t median = uses[uses.size() / 2];
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.last_frame <= median) {
        release(it->second);
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Draws `q` through its kept coverage; false when the quad is to be filled
  // directly instead.
  bool draw(cairo_t* cr, const Quad& q, float scale, const DeviceClip& clip, uint32_t& copied) {
    const Rectangle& b = q.bounds;
    const double limit = std::min(b.width, b.height) / 2.0;
    const bool curved = limit > 0.0 && std::any_of(q.border.radius.corners.begin(), q.border.radius.corners.end(),
                                                   [](float r) { return r > 0.0f; });
    // Straight-edged quads fill through Cairo's box path, as fast as a copy.
    if (!curved) return false;
    const double x0 = static_cast<double>(b.x) * scale, y0 = static_cast<double>(b.y) * scale;
    const double ix = std::floor(x0), iy = std::floor(y0);
    // From a non-negative whole-pixel origin, shifting the outline by it is
    // exact in doubles and in Cairo's fixed point.
    if (ix < 0.0 || iy < 0.0) return false;
    const double right = static_cast<double>(b.x + b.width) * scale,
                 bottom = static_cast<double>(b.y + b.height) * scale;
    const double w = std::ceil(right) - ix + 1.0, h = std::ceil(bottom) - iy + 1.0;
    if (!(w * h <= kMaxPixels)) return false;
    const auto px0 = static_cast<int64_t>(ix), py0 = static_cast<int64_t>(iy);
    const auto pw = static_cast<int64_t>(w), ph = static_cast<int64_t>(h);
    // A clip between pixels cuts a fill and a masked blend differently,
    // unless it leaves the quad whole: such quads are always filled.
    if (!clip.aligned() && !clip.contains(px0, py0, px0 + pw, py0 + ph)) return false;

    // A translucent fill blends its coverage in otherwise than the masked
    // blend would, by more than a level: only opaque layers are kept.
    const float bw = border_width(q);
    if ((has_background(q) && q.background.a < 1.0f) || (has_border(q) && q.border.color.a < 1.0f)) return false;
    Key key{x0 - ix, y0 - iy, scale, b.width, b.height, q.border.radius.corners, bw, q.background, q.border.color};
    auto [it, inserted] = entries_.try_emplace(key);
    Entry& e = it->second;
    const uint64_t previous = e.last_frame;
    e.last_frame = frame_;
    if (!e.rasterised) {
      // Kept once drawn again within a few frames (a control that stays,
      // or goes back and forth between a few looks); a quad that keeps
      // changing (a moving bar) is filled each time.
      if (inserted || previous + kRecentFrames < frame_) return false;
      bool failed = false;
      const auto layer = [&](auto&& fill) -> cairo_surface_t* {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(pw), static_cast<int>(ph));
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
          // Out of memory: the quad is filled, as it would be without a mask.
          cairo_surface_destroy(s);
          failed = true;
          return nullptr;
        }
        cairo_t* c = cairo_create(s);
        cairo_set_tolerance(c, 0.25);
        cairo_matrix_t m;
        cairo_matrix_init(&m, scale, 0.0, 0.0, scale, -ix, -iy);
        cairo_set_matrix(c, &m);
        fill(c);
        cairo_destroy(c);
        cairo_surface_flush(s);
        e.bytes += static_cast<size_t>(cairo_image_surface_get_stride(s) * ph);
        return s;
      };
      if (has_background(q)) e.background = layer([&](cairo_t* c) { fill_quad_background(c, q); });
      if (has_border(q)) e.border = layer([&](cairo_t* c) { fill_quad_border(c, q, bw); });
      bytes_ += e.bytes;
      if (failed) {
        release(e);
        return false;
      }
      e.rasterised = true;
    }
    const auto blend = [&](cairo_surface_t* coverage, const Color& c) {
      if (coverage == nullptr) return;
      cairo_save(cr);
      cairo_identity_matrix(cr);
      cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
      cairo_mask_surface(cr, coverage, ix, iy);
      cairo_restore(cr);
    };
    blend(e.background, q.background);
    blend(e.border, q.border.color);
    ++copied;
    return true;
  }

 private:
  static constexpr size_t kBudgetBytes = size_t{8} << 20;  // per window
  static constexpr size_t kMaxEntries = 8192;
  static constexpr double kMaxPixels = 256.0 * 256.0;
  static constexpr uint64_t kRecentFrames = 8;

  void release(Entry& e) {
    if (e.background != nullptr) cairo_surface_destroy(e.background);
    if (e.border != nullptr) cairo_surface_destroy(e.border);
    bytes_ -= e.bytes;
    e = Entry{};
  }

  std::unordered_map<Key, Entry, KeyHash> entries_;
  uint64_t frame_ = 0;
  size_t bytes_ = 0;
};

namespace {

TextParams text_params(const TextPrimitive& t) {
  TextParams p;
  p.size = t.size;
  p.line_height = t.line_height;
  p.font = t.font;
  p.wrap_width = t.bounds.width;
  p.align = t.horizontal;
  return p;
}

// Where a text's glyphs may land: its lines as laid out from its bounds (a
// line longer than the bounds reaching past them on either side), with room
// for glyphs that reach beyond their advance, within its clip. A text whose
// clip is the whole window (a control's label outside any layer) is drawn
// only in the regions this touches, not in every region of the frame.
Rectangle text_ink_area(const RecordedFrame& frame, const TextPrimitive& t, TextEngine& text) {
  const Size measured = text.measure(frame.text(t), text_params(t));
  const float over = std::max(0.0f, measured.width - t.bounds.width);
  const float top = t.bounds.y + aligned_offset(t.vertical, t.bounds.height, measured.height);
  const float margin = 2.0f + 0.5f * std::max(t.size, 0.0f);
  const Rectangle lines{t.bounds.x - over, std::min(top, t.bounds.y), t.bounds.width + 2.0f * over,
                        std::max(measured.height, t.bounds.height) + std::abs(top - t.bounds.y)};
  return lines.expanded(margin).intersection(t.clip.expanded(2.0f));
}

void draw_text(cairo_t* cr, const RecordedFrame& frame, const TextPrimitive& t, TextEngine& text) {
  const TextParams p = text_params(t);
  const std::string_view content = frame.text(t);
  const Size measured = text.measure(content, p);
  cairo_save(cr);
  cairo_rectangle(cr, t.clip.x, t.clip.y, t.clip.width, t.clip.height);
  cairo_clip(cr);
  cairo_translate(cr, t.bounds.x, t.bounds.y + aligned_offset(t.vertical, t.bounds.height, measured.height));
  text.draw(cr, content, p, t.color);
  cairo_restore(cr);
}

void draw_image(cairo_t* cr, const ImagePrimitive& im) {
  const ImageData& d = *im.image;
  if (d.width == 0 || d.height == 0 || d.pixels.size() < static_cast<size_t>(d.width) * d.height) return;
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(d.pixels.data())), CAIRO_FORMAT_ARGB32,
      static_cast<int>(d.width), static_cast<int>(d.height), static_cast<int>(d.width * 4));
  cairo_save(cr);
  cairo_rectangle(cr, im.bounds.x, im.bounds.y, im.bounds.width, im.bounds.height);
  cairo_clip(cr);
  cairo_translate(cr, im.bounds.x, im.bounds.y);
  cairo_scale(cr, im.bounds.width / d.width, im.bounds.height / d.height);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Edge pixels continue to the bounds' edge instead of fading into nothing.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

// The segments Cairo makes of an arc about the origin, kept for arcs of the
// same radius and angles about other centres (a scope's hundreds of dots):
// Cairo works each arc's segments and control points out from sines and
// tangents, which costs a good part of the dots' fill, where moving those of
// one arc gives the outline cairo_arc gives to within its fixed-point grid
// (1/256 of a device pixel). One per window thread.
class ArcShape {
 public:
  ArcShape() = default;
  ArcShape(const ArcShape&) = delete;
  ArcShape& operator=(const ArcShape&) = delete;
  ~ArcShape() { release(); }

  // Adds the arc to `cr`'s path as cairo_arc does.
  void append(cairo_t* cr, double cx, double cy, double radius, double from, double to) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    m.x0 = m.y0 = 0.0;
    const double tolerance = cairo_get_tolerance(cr);
    const bool same = path_ != nullptr && radius == radius_ && from == from_ && to == to_ && tolerance == tolerance_ &&
                      m.xx == matrix_.xx && m.yx == matrix_.yx && m.xy == matrix_.xy && m.yy == matrix_.yy;
    if (!same && !make(m, tolerance, radius, from, to)) {
      cairo_arc(cr, cx, cy, radius, from, to);
      return;
    }
    for (int i = 0; i < path_->num_data; i += path_->data[i].header.length) {
      const cairo_path_data_t* d = &path_->data[i];
      if (d->header.type == CAIRO_PATH_MOVE_TO || d->header.type == CAIRO_PATH_LINE_TO) {
        // From the current point, as cairo_arc joins it (a move without one).
        cairo_line_to(cr, cx + d[1].point.x, cy + d[1].point.y);
      } else if (d->header.type == CAIRO_PATH_CURVE_TO) {
        cairo_curve_to(cr, cx + d[1].point.x, cy + d[1].point.y, cx + d[2].point.x, cy + d[2].point.y,
                       cx + d[3].point.x, cy + d[3].point.y);
      }
    }
  }

 private:
  bool make(const cairo_matrix_t& m, double tolerance, double radius, double from, double to) {
    release();
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* s = cairo_create(scratch);
    cairo_set_matrix(s, &m);
    cairo_set_tolerance(s, tolerance);
    cairo_arc(s, 0.0, 0.0, radius, from, to);
    cairo_path_t* p = cairo_status(s) == CAIRO_STATUS_SUCCESS ? cairo_copy_path(s) : nullptr;
    cairo_destroy(s);
    cairo_surface_destroy(scratch);
    if (p == nullptr || p->status != CAIRO_STATUS_SUCCESS) {
      if (p != nullptr) cairo_path_destroy(p);
      return false;
    }
    path_ = p;
    matrix_ = m;
    tolerance_ = tolerance;
    radius_ = radius;
    from_ = from;
    to_ = to;
    return true;
  }
  void release() {
    if (path_ != nullptr) cairo_path_destroy(path_);
    path_ = nullptr;
  }

  cairo_path_t* path_ = nullptr;
  cairo_matrix_t matrix_{};
  double tolerance_ = 0, radius_ = 0, from_ = 0, to_ = 0;
};

void append_path(cairo_t* cr, const GeometryData& g, const CanvasPath& path) {
  thread_local ArcShape arcs;
  cairo_new_path(cr);
  for (uint32_t i = path.first; i < path.first + path.count; ++i) {
    const PathCommand& c = g.commands[i];
    switch (c.kind) {
      case PathCommand::Kind::MoveTo: cairo_move_to(cr, c.v[0], c.v[1]); break;
      case PathCommand::Kind::LineTo: cairo_line_to(cr, c.v[0], c.v[1]); break;
      case PathCommand::Kind::CubicTo: cairo_curve_to(cr, c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]); break;
      case PathCommand::Kind::Arc: arcs.append(cr, c.v[0], c.v[1], std::max(0.0f, c.v[2]), c.v[3], c.v[4]); break;
      case PathCommand::Kind::Rectangle: cairo_rectangle(cr, c.v[0], c.v[1], c.v[2], c.v[3]); break;
      case PathCommand::Kind::Close: cairo_close_path(cr); break;
    }
  }
}

// Draws the path with `paint` (fill or stroke), coarse edges sampled on a
// 4 x 4 grid per pixel instead of the full one; a window drawing without
// antialiasing keeps its setting.
void with_edges(cairo_t* cr, bool coarse, void (*paint)(cairo_t*)) {
  if (coarse && cairo_get_antialias(cr) == CAIRO_ANTIALIAS_DEFAULT) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
    paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  } else {
    paint(cr);
  }
}

void draw_geometry_items(cairo_t* cr, const GeometryData& g, TextEngine& text) {
  cairo_rectangle(cr, 0, 0, g.size.width, g.size.height);
  cairo_clip(cr);
  for (const CanvasItem& item : g.items) {
    switch (item.kind) {
      case CanvasItem::Kind::Fill:
        append_path(cr, g, item.path);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_set_source_rgba(cr, item.color.r, item.color.g, item.color.b, item.color.a);
        with_edges(cr, item.coarse_edges, cairo_fill);
        break;
      case CanvasItem::Kind::Stroke:
        append_path(cr, g, item.path);
        cairo_set_line_width(cr, item.line_width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_source_rgba(cr, item.color.r, item.color.g, item.color.b, item.color.a);
        with_edges(cr, item.coarse_edges, cairo_stroke);
        break;
      case CanvasItem::Kind::Text: {
        const CanvasText& t = g.texts[item.text];
        TextParams p;
        p.size = t.size;
        p.line_height = t.line_height;
        p.font = t.font;
        const Size m = text.measure(t.content, p);
        cairo_save(cr);
        // The anchor is the text's left, centre or right edge, and its top,
        // middle or bottom.
        cairo_translate(cr, t.position.x + aligned_offset(t.horizontal, 0.0f, m.width),
                        t.position.y + aligned_offset(t.vertical, 0.0f, m.height));
        text.draw(cr, t.content, p, t.color);
        cairo_restore(cr);
        break;
      }
    }
  }
}

// Whether the geometry's first item fills its whole frame with an opaque
// colour (a display's backdrop): all it draws later lands on opaque pixels.
bool begins_with_opaque_fill(const GeometryData& g) {
  if (g.items.empty()) return false;
  const CanvasItem& first = g.items.front();
  if (first.kind != CanvasItem::Kind::Fill || !(first.color.a >= 1.0f) || first.path.count != 1 ||
      first.path.first >= g.commands.size())
    return false;
  const PathCommand& c = g.commands[first.path.first];
  return c.kind == PathCommand::Kind::Rectangle && c.v[0] <= 0.0f && c.v[1] <= 0.0f &&
         c.v[0] + c.v[2] >= g.size.width && c.v[1] + c.v[3] >= g.size.height;
}

// Whether the geometry is a few straight lines and boxes along the axes on
// a transparent ground (a grid laid over a display): Cairo draws those
// through its box path at a small cost, where its kept pixels would be
// blended over the whole frame, nearly all of them transparent.
bool sparse_boxes(const GeometryData& g) {
  constexpr size_t kMaxItems = 32;
  if (g.items.empty() || g.items.size() > kMaxItems) return false;
  for (const CanvasItem& item : g.items) {
    if (item.kind == CanvasItem::Kind::Text || item.path.first + item.path.count > g.commands.size()) return false;
    const PathCommand* last = nullptr;
    for (uint32_t i = item.path.first; i < item.path.first + item.path.count; ++i) {
      const PathCommand& c = g.commands[i];
      if (c.kind == PathCommand::Kind::LineTo) {
        if (last == nullptr || (c.v[0] != last->v[0] && c.v[1] != last->v[1])) return false;
      } else if (c.kind == PathCommand::Kind::Rectangle) {
        // A box that fills the frame is a backdrop: its copy costs as little.
        if (item.kind == CanvasItem::Kind::Fill && c.v[0] <= 0.0f && c.v[1] <= 0.0f &&
            c.v[0] + c.v[2] >= g.size.width && c.v[1] + c.v[3] >= g.size.height)
          return false;
      } else if (c.kind != PathCommand::Kind::MoveTo) {
        return false;
      }
      last = c.kind == PathCommand::Kind::Rectangle ? nullptr : &c;
    }
  }
  return true;
}

// The box of a kept raster's pixels that are not wholly transparent, in its
// own pixels; kept with the surface.
struct InkBox {
  int x0, y0, x1, y1;
};
const cairo_user_data_key_t kInkBoxKey{};

// Finds and keeps the ink box of `s` (an ARGB32 image just drawn), unless
// it covers most of the surface anyway.
void keep_ink_box(cairo_surface_t* s) {
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32)
    return;
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  if (data == nullptr) return;
  InkBox box{w, h, 0, 0};
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    int x = 0;
    while (x < w && row[x] == 0) ++x;
    if (x == w) continue;
    int last = w - 1;
    while (last > x && row[last] == 0) --last;
    box.x0 = std::min(box.x0, x);
    box.x1 = std::max(box.x1, last + 1);
    box.y0 = std::min(box.y0, y);
    box.y1 = y + 1;
  }
  if (box.y1 == 0) box = InkBox{0, 0, 0, 0};
  const double inked = static_cast<double>(std::max(0, box.x1 - box.x0)) * std::max(0, box.y1 - box.y0);
  if (inked > 0.9 * w * h) return;
  auto* kept = new InkBox(box);
  if (cairo_surface_set_user_data(s, &kInkBoxKey, kept, [](void* p) { delete static_cast<InkBox*>(p); }) !=
      CAIRO_STATUS_SUCCESS)
    delete kept;
}

// A geometry drawn a second time is rasterised once into pixels of its own at
// the device scale and the same sub-pixel offset, then copied: the common
// case of a cached canvas that did not change costs a copy, not a
// rasterisation of its paths. Geometries made anew for every frame, and a
// few lines and boxes cheaper to draw than to blend, are drawn directly.
void draw_geometry(cairo_t* cr, const GeometryPrimitive& gp, TextEngine& text, float scale) {
  const GeometryData& g = *gp.geometry;
  GeometryRaster& raster = g.raster;
  if (raster.draws < 2) ++raster.draws;
  const double dx = static_cast<double>(gp.translation.x) * scale;
  const double dy = static_cast<double>(gp.translation.y) * scale;
  const double ix = std::floor(dx), iy = std::floor(dy);
  const auto fx = static_cast<float>(dx - ix), fy = static_cast<float>(dy - iy);
  const double dev_w = std::ceil(g.size.width * scale) + 1.0, dev_h = std::ceil(g.size.height * scale) + 1.0;
  const bool cacheable = raster.draws >= 2 && dev_w * dev_h <= 4096.0 * 4096.0 && !sparse_boxes(g);
  if (!cacheable) {
    cairo_save(cr);
    cairo_translate(cr, gp.translation.x, gp.translation.y);
    draw_geometry_items(cr, g, text);
    cairo_restore(cr);
    return;
  }
  // A mark's geometry, drawn by many controls, keeps the pixels of many
  // offsets; a larger one a few; a large one its last only.
  const double area = dev_w * dev_h;
  const size_t keep = area <= 32.0 * 32.0 ? 128 : area <= 64.0 * 64.0 ? 32 : area <= 256.0 * 256.0 ? 4 : 0;
  const auto matches = [&](float s, float px, float py) { return s == scale && px == fx && py == fy; };
  if (raster.surface && !matches(raster.scale, raster.phase_x, raster.phase_y)) {
    // Set the pixels used last aside; take those at this offset if kept.
    auto kept = std::find_if(raster.others.begin(), raster.others.end(),
                             [&](const GeometryRaster::Pixels& p) { return matches(p.scale, p.phase_x, p.phase_y); });
    GeometryRaster::Pixels last{std::move(raster.surface), raster.scale, raster.phase_x, raster.phase_y};
    if (kept != raster.others.end()) {
      raster.surface = std::move(kept->surface);
      raster.scale = kept->scale;
      raster.phase_x = kept->phase_x;
      raster.phase_y = kept->phase_y;
      raster.others.erase(kept);
    } else if (!raster.others.empty() && raster.others.size() >= keep) {
      raster.others.erase(raster.others.begin());
    }
    if (keep > 0) raster.others.push_back(std::move(last));
  }
  if (!raster.surface) {
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(dev_w), static_cast<int>(dev_h));
    cairo_t* gc = cairo_create(s);
    cairo_set_tolerance(gc, 0.25);
    cairo_translate(gc, fx, fy);
    cairo_scale(gc, scale, scale);
    draw_geometry_items(gc, g, text);
    cairo_destroy(gc);
    cairo_surface_flush(s);
    keep_ink_box(s);
    raster.surface = std::shared_ptr<void>(s, [](void* p) { cairo_surface_destroy(static_cast<cairo_surface_t*>(p)); });
    raster.scale = scale;
    raster.phase_x = fx;
    raster.phase_y = fy;
  }
  cairo_save(cr);
  cairo_identity_matrix(cr);
  auto* kept = static_cast<cairo_surface_t*>(raster.surface.get());
  cairo_set_source_surface(cr, kept, ix, iy);
  if (const auto* ink = static_cast<const InkBox*>(cairo_surface_get_user_data(kept, &kInkBoxKey))) {
    // Only the pixels that hold something are blended: a layer of thin
    // curves over a display is nearly all transparent.
    if (ink->x1 <= ink->x0 || ink->y1 <= ink->y0) {
      cairo_restore(cr);
      return;
    }
    cairo_rectangle(cr, ix + ink->x0, iy + ink->y0, ink->x1 - ink->x0, ink->y1 - ink->y0);
    cairo_clip(cr);
  }
  if (begins_with_opaque_fill(g)) {
    // The device pixels the frame covers whole are opaque: copied, not
    // blended (the same pixels, at a fraction of the cost); the edge pixels
    // the frame covers in part are blended around them.
    const double x0 = ix + std::ceil(fx), y0 = iy + std::ceil(fy);
    const double x1 = ix + std::floor(fx + g.size.width * scale), y1 = iy + std::floor(fy + g.size.height * scale);
    if (x1 > x0 && y1 > y0) {
      cairo_save(cr);
      cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
      cairo_clip(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_rectangle(cr, ix, iy, dev_w, dev_h);
      cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
      cairo_clip(cr);
    }
  }
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

const char* present_outcome_name(PresentOutcome outcome) {
  switch (outcome) {
    case PresentOutcome::Presented: return "Presented";
    case PresentOutcome::Timeout: return "Timeout";
    case PresentOutcome::Outdated: return "Outdated";
    case PresentOutcome::Lost: return "Lost";
    case PresentOutcome::OutOfMemory: return "OutOfMemory";
    case PresentOutcome::Other: return "Other";
  }
  return "Other";
}

namespace {

// Draws the frame; with `quads`, `outer` is the clip the caller set in whole
// device pixels.
void rasterize_frame(cairo_t* cr, const RecordedFrame& frame, TextEngine& text, const Rectangle& region, float scale,
                     QuadRasters* quads, const DeviceClip& outer, uint32_t& copied) {
  for (const Segment& seg : frame.segments) {
    const Rectangle clip = seg.clip.intersection(region);
    if (clip.empty() || seg.count == 0) continue;
    cairo_save(cr);
    cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
    cairo_clip(cr);
    // The rectangle as Cairo places it: its corner, then its sides added.
    const int64_t left = to_fixed(static_cast<double>(clip.x) * scale);
    const int64_t top = to_fixed(static_cast<double>(clip.y) * scale);
    const DeviceClip device{std::max(outer.left, left), std::max(outer.top, top),
                            std::min(outer.right, left + to_fixed(static_cast<double>(clip.width) * scale)),
                            std::min(outer.bottom, top + to_fixed(static_cast<double>(clip.height) * scale))};
    for (uint32_t i = seg.first; i < seg.first + seg.count; ++i) {
      const Primitive& p = frame.primitives[i];
      if (!primitive_area(p).intersects(clip)) continue;
      if (const auto* q = std::get_if<Quad>(&p)) {
        if (quads == nullptr || !quads->draw(cr, *q, scale, device, copied)) draw_quad_directly(cr, *q);
      } else if (const auto* t = std::get_if<TextPrimitive>(&p)) {
        if (text_ink_area(frame, *t, text).intersects(clip)) draw_text(cr, frame, *t, text);
      } else if (const auto* im = std::get_if<ImagePrimitive>(&p)) {
        draw_image(cr, *im);
      } else {
        draw_geometry(cr, std::get<GeometryPrimitive>(p), text, scale);
      }
    }
    cairo_restore(cr);
  }
}

}  // namespace

void rasterize(cairo_t* cr, const RecordedFrame& frame, TextEngine& text, const Rectangle& region, float scale) {
  uint32_t copied = 0;
  rasterize_frame(cr, frame, text, region, scale, nullptr, DeviceClip{}, copied);
}

namespace {

cairo_surface_t* movable_pixels(const GeometryRaster& raster) {
  auto* s = static_cast<cairo_surface_t*>(raster.surface.get());
  if (s == nullptr || !(raster.scale > 0.0f) || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE || cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32)
    return nullptr;
  return s;
}

}  // namespace

std::optional<std::pair<int, int>> kept_pixels_size(const GeometryRaster& raster) {
  cairo_surface_t* kept = movable_pixels(raster);
  if (kept == nullptr) return std::nullopt;
  return std::pair{cairo_image_surface_get_width(kept), cairo_image_surface_get_height(kept)};
}

bool scroll_kept_pixels(const GeometryRaster& raster, int columns, int redraw_from, Geometry columns_picture,
                        TextEngine& text) {
  cairo_surface_t* kept = movable_pixels(raster);
  if (kept == nullptr || !columns_picture) return false;
  const int width = cairo_image_surface_get_width(kept), height = cairo_image_surface_get_height(kept);
  if (columns <= 0 || columns >= width) return false;
  cairo_surface_flush(kept);
  unsigned char* data = cairo_image_surface_get_data(kept);
  const int stride = cairo_image_surface_get_stride(kept);
  for (int y = 0; y < height; ++y) {
    unsigned char* row = data + static_cast<ptrdiff_t>(y) * stride;
    std::memmove(row, row + static_cast<ptrdiff_t>(columns) * 4, static_cast<size_t>(width - columns) * 4);
  }
  cairo_surface_mark_dirty(kept);
  // What the pixels hold moved: no ink box stands for them now.
  cairo_surface_set_user_data(kept, &kInkBoxKey, nullptr, nullptr);

  // The new columns cleared and drawn as the whole picture is drawn.
  const Size size = columns_picture->size;
  RecordedFrame recorded;
  const Rectangle whole{0, 0, size.width, size.height};
  recorded.clear(whole);
  recorded.primitives.push_back(GeometryPrimitive{std::move(columns_picture), {0, 0}});
  recorded.segments.push_back(Segment{whole, 0, 1});
  cairo_t* cr = cairo_create(kept);
  cairo_rectangle(cr, redraw_from, 0, width - redraw_from, height);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_tolerance(cr, 0.25);
  cairo_translate(cr, raster.phase_x, raster.phase_y);
  cairo_scale(cr, raster.scale, raster.scale);
  rasterize(cr, recorded, text, whole, raster.scale);
  cairo_destroy(cr);
  cairo_surface_flush(kept);
  return true;
}

// ---------------------------------------------------------------------------
// The surface.

CpuSurface::CpuSurface(std::unique_ptr<PixelOutput> output) : output_(std::move(output)) {}

CpuSurface::~CpuSurface() { release_buffer(); }

void CpuSurface::release_buffer() {
  if (pixels_ != nullptr && from_output_) {
    output_->free_buffer(pixels_);
  } else if (pixels_ != nullptr && owned_by_malloc_) {
    std::free(pixels_);
  }
  pixels_ = nullptr;
  owned_by_malloc_ = false;
  from_output_ = false;
  width_ = height_ = 0;
  has_history_ = false;
  put_all_ = true;
}

PresentOutcome CpuSurface::configure(uint32_t width, uint32_t height) {
  width = std::clamp<uint32_t>(width, 1, kMaxSurfaceSide);
  height = std::clamp<uint32_t>(height, 1, kMaxSurfaceSide);
  if (pixels_ != nullptr && width == width_ && height == height_) return PresentOutcome::Presented;
  release_buffer();
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4u;
  last_request_bytes_ = bytes;

  if (output_ && output_->lost()) return PresentOutcome::Lost;
  if (output_ && allocate_ == nullptr) {
    if (uint32_t* lent = output_->make_buffer(width, height, bytes)) {
      pixels_ = lent;
      from_output_ = true;
      width_ = width;
      height_ = height;
      return PresentOutcome::Presented;
    }
  }

  void* memory = allocate_ != nullptr ? allocate_(bytes) : std::malloc(bytes);
  if (memory == nullptr) return PresentOutcome::Lost;
  pixels_ = static_cast<uint32_t*>(memory);
  owned_by_malloc_ = allocate_ == nullptr;
  width_ = width;
  height_ = height;
  return PresentOutcome::Presented;
}

PresentOutcome CpuSurface::put(int x, int y, int w, int h) {
  ++puts_;
  if (!output_) return PresentOutcome::Presented;
  return output_->put(pixels_, width_, height_, x, y, w, h);
}

CpuCompositor::CpuCompositor() : quads_(std::make_unique<QuadRasters>()) {}
CpuCompositor::~CpuCompositor() = default;

PresentOutcome CpuCompositor::present(Renderer& renderer, CpuSurface& surface, const Viewport& viewport,
                                      Color background) {
  last_ = PresentStats{};
  if (!surface.has_buffer()) return PresentOutcome::Lost;
  const uint32_t pw = std::min(viewport.physical_width, kMaxSurfaceSide);
  const uint32_t ph = std::min(viewport.physical_height, kMaxSurfaceSide);
  if (pw != surface.width() || ph != surface.height()) return PresentOutcome::Outdated;
  const float scale = viewport.scale > 0.0f && std::isfinite(viewport.scale) ? viewport.scale : 1.0f;

  const RecordedFrame& frame = renderer.frame();
  const Rectangle whole{0, 0, pw / scale, ph / scale};
  std::vector<Rectangle> regions;
  if (!surface.has_history_ || surface.history_background_ != background || surface.history_scale_ != scale) {
    regions.push_back(whole);
  } else {
    regions = damage_regions(surface.history_, frame);
  }
  // Each region in whole device pixels, so the redrawn part matches a full
  // redraw pixel for pixel.
  struct DeviceRect {
    int x0, y0, x1, y1;
  };
  std::vector<DeviceRect> rects;
  for (const Rectangle& r : regions) {
    const Rectangle region = r.intersection(whole);
    if (region.empty()) continue;
    const int x0 = std::clamp(static_cast<int>(std::floor(region.x * scale)), 0, static_cast<int>(pw));
    const int y0 = std::clamp(static_cast<int>(std::floor(region.y * scale)), 0, static_cast<int>(ph));
    const int x1 = std::clamp(static_cast<int>(std::ceil(region.right() * scale)), 0, static_cast<int>(pw));
    const int y1 = std::clamp(static_cast<int>(std::ceil(region.bottom() * scale)), 0, static_cast<int>(ph));
    if (x1 > x0 && y1 > y0) rects.push_back({x0, y0, x1, y1});
  }
  // A put that fails leaves the window's pixels unknown: the next
  // presentation puts the whole buffer.
  const auto put_whole = [&] {
    last_.put = true;
    const PresentOutcome outcome = surface.put(0, 0, static_cast<int>(pw), static_cast<int>(ph));
    surface.put_all_ = outcome != PresentOutcome::Presented;
    return outcome;
  };
  if (rects.empty()) {
    // Nothing changed: the buffer already holds this frame, and the window
    // shows it unless it lost its pixels since.
    if (surface.put_all_) return put_whole();
    return PresentOutcome::Presented;
  }

  if (surface.output_) surface.output_->wait_idle();
  cairo_surface_t* target =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(surface.pixels_), CAIRO_FORMAT_ARGB32,
                                          static_cast<int>(pw), static_cast<int>(ph), static_cast<int>(pw * 4));
  cairo_t* cr = cairo_create(target);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    return PresentOutcome::Lost;
  }
  // Curves flattened to within a quarter of a device pixel: finer steps cost
  // time and show no difference.
  cairo_set_tolerance(cr, 0.25);
  if (!renderer.antialiasing()) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  quads_->next_frame();
  Rectangle drawn;
  for (const DeviceRect& d : rects) {
    cairo_save(cr);
    cairo_rectangle(cr, d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, background.r, background.g, background.b, background.a);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, scale, scale);
    const Rectangle logical_region{d.x0 / scale, d.y0 / scale, (d.x1 - d.x0) / scale, (d.y1 - d.y0) / scale};
    const DeviceClip outer{int64_t{d.x0} * 256, int64_t{d.y0} * 256, int64_t{d.x1} * 256, int64_t{d.y1} * 256};
    rasterize_frame(cr, frame, renderer.text(), logical_region, scale, quads_.get(), outer, last_.quads_copied);
    cairo_restore(cr);
    drawn = drawn.united(logical_region);
  }
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);

  last_.drew = true;
  last_.damage = drawn;
  last_.regions = static_cast<uint32_t>(rects.size());
  surface.history_ = frame;
  surface.has_history_ = true;
  surface.history_background_ = background;
  surface.history_scale_ = scale;
  if (surface.put_all_) return put_whole();
  last_.put = true;
  for (const DeviceRect& d : rects) {
    const PresentOutcome outcome = surface.put(d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0);
    if (outcome != PresentOutcome::Presented) {
      surface.put_all_ = true;
      return outcome;
    }
  }
  return PresentOutcome::Presented;
}

}  // namespace orvane::ui
