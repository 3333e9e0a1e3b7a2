#include "ui/primitive.h"

#include <algorithm>

namespace orvane::ui {
namespace {

// Antialiased edges reach a little beyond a shape's bounds.
constexpr float kBleed = 2.0f;

struct AreaVisitor {
  Rectangle operator()(const Quad& q) const { return q.bounds.expanded(kBleed); }
  Rectangle operator()(const TextPrimitive& t) const { return t.clip.expanded(kBleed); }
  Rectangle operator()(const ImagePrimitive& i) const { return i.bounds.expanded(kBleed); }
  Rectangle operator()(const GeometryPrimitive& g) const {
    if (!g.geometry) return {};
    return Rectangle{g.translation.x, g.translation.y, g.geometry->size.width, g.geometry->size.height}.expanded(
        kBleed);
  }
};

bool same_text(const RecordedFrame& a, const TextPrimitive& x, const RecordedFrame& b, const TextPrimitive& y) {
  return a.text(x) == b.text(y) && x.bounds == y.bounds && x.size == y.size && x.line_height == y.line_height &&
         x.font == y.font && x.horizontal == y.horizontal && x.vertical == y.vertical && x.color == y.color &&
         x.clip == y.clip;
}

}  // namespace

Rectangle primitive_area(const Primitive& p) { return std::visit(AreaVisitor{}, p); }

bool same_primitive(const RecordedFrame& a, const Primitive& pa, const RecordedFrame& b, const Primitive& pb) {
  if (pa.index() != pb.index()) return false;
  if (const auto* t = std::get_if<TextPrimitive>(&pa)) return same_text(a, *t, b, std::get<TextPrimitive>(pb));
  if (const auto* q = std::get_if<Quad>(&pa)) return *q == std::get<Quad>(pb);
  if (const auto* i = std::get_if<ImagePrimitive>(&pa)) return *i == std::get<ImagePrimitive>(pb);
  return std::get<GeometryPrimitive>(pa) == std::get<GeometryPrimitive>(pb);
}

namespace {

float area(const Rectangle& r) { return r.empty() ? 0.0f : r.width * r.height; }

// Rectangles gathered into a few: one that touches or nearly touches another
// (their box costs little more than the two) joins it; past the limit the
// pair whose box adds the least joins.
class Regions {
 public:
  explicit Regions(Rectangle bounds) : bounds_(bounds) {}

  void add(Rectangle r) {
    r = r.intersection(bounds_);
    if (r.empty()) return;
    for (;;) {
      bool merged = false;
      for (size_t i = 0; i < list_.size(); ++i) {
        const Rectangle u = list_[i].united(r);
        // Joined when the box around both is not much more than the two.
        if (area(u) <= (area(list_[i]) + area(r)) * 1.02f + kJoinSlack) {
          r = u;
          list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(i));
          merged = true;
          break;
        }
      }
      if (!merged) break;
    }
    list_.push_back(r);
    while (list_.size() > kMaxDamageRegions) join_cheapest();
  }
  void add_whole() {
    list_.clear();
    list_.push_back(bounds_);
  }
  std::vector<Rectangle> take() { return std::move(list_); }

 private:
  // About a line of text's area: small neighbours join.
  static constexpr float kJoinSlack = 400.0f;

  void join_cheapest() {
    size_t bi = 0, bj = 1;
    float best = -1.0f;
    for (size_t i = 0; i < list_.size(); ++i)
      for (size_t j = i + 1; j < list_.size(); ++j) {
        const float extra = area(list_[i].united(list_[j])) - area(list_[i]) - area(list_[j]);
        if (best < 0.0f || extra < best) {
          best = extra;
          bi = i;
          bj = j;
        }
      }
    const Rectangle u = list_[bi].united(list_[bj]);
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(bj));
    list_[bi] = u;
  }

  Rectangle bounds_;
  std::vector<Rectangle> list_;
};

// Every primitive of a segment, clipped to it: what a segment of the other
// frame may cover or uncover.
void add_segment(Regions& regions, const RecordedFrame& frame, const Segment& s) {
  for (uint32_t i = s.first; i < s.first + s.count && i < frame.primitives.size(); ++i)
    regions.add(primitive_area(frame.primitives[i]).intersection(s.clip.expanded(kBleed)));
}

}  // namespace

std::vector<Rectangle> damage_regions(const RecordedFrame& previous, const RecordedFrame& next) {
  Regions regions(next.bounds);
  // Frames of another size, or of other clips, are compared no further.
  bool comparable = previous.bounds == next.bounds && previous.segments.size() == next.segments.size();
  for (size_t s = 0; comparable && s < next.segments.size(); ++s)
    comparable = previous.segments[s].clip == next.segments[s].clip;
  if (!comparable) {
    regions.add_whole();
    return regions.take();
  }
  for (size_t s = 0; s < next.segments.size(); ++s) {
    const Segment& ps = previous.segments[s];
    const Segment& ns = next.segments[s];
    if (ps.count != ns.count) {
      // A segment that gained or lost primitives (a meter's bar that
      // appeared): all of both versions of it.
      add_segment(regions, previous, ps);
      add_segment(regions, next, ns);
      continue;
    }
    for (uint32_t k = 0; k < ns.count; ++k) {
      const Primitive& a = previous.primitives[ps.first + k];
      const Primitive& b = next.primitives[ns.first + k];
      if (same_primitive(previous, a, next, b)) continue;
      regions.add(primitive_area(a).intersection(ps.clip.expanded(kBleed)));
      regions.add(primitive_area(b).intersection(ns.clip.expanded(kBleed)));
    }
  }
  return regions.take();
}

Rectangle damage(const RecordedFrame& previous, const RecordedFrame& next) {
  Rectangle region;
  for (const Rectangle& r : damage_regions(previous, next)) region = region.united(r);
  return region.intersection(next.bounds);
}

}  // namespace orvane::ui
