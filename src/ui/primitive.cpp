#include "ui/primitive.h"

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

Rectangle damage(const RecordedFrame& previous, const RecordedFrame& next) {
  if (previous.bounds != next.bounds || previous.segments.size() != next.segments.size() ||
      previous.primitives.size() != next.primitives.size()) {
    return next.bounds;
  }
  Rectangle region;
  for (size_t s = 0; s < next.segments.size(); ++s) {
    const Segment& ps = previous.segments[s];
    const Segment& ns = next.segments[s];
    if (ps.count != ns.count || ps.first != ns.first) return next.bounds;
    for (uint32_t i = ns.first; i < ns.first + ns.count; ++i) {
      const Primitive& a = previous.primitives[i];
      const Primitive& b = next.primitives[i];
      if (ps.clip == ns.clip && same_primitive(previous, a, next, b)) continue;
      region = region.united(primitive_area(a).intersection(ps.clip.expanded(kBleed)));
      region = region.united(primitive_area(b).intersection(ns.clip.expanded(kBleed)));
    }
  }
  return region.intersection(next.bounds);
}

}  // namespace orvane::ui
