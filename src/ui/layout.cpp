#include "ui/layout.h"

#include <algorithm>
#include <cmath>

namespace orvane::ui {
namespace {

float clampf(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

float resolve_axis(Length length, float min, float max, bool compressed, float intrinsic) {
  switch (length.kind) {
    case Length::Kind::Fill:
    case Length::Kind::FillPortion:
      if (!compressed && std::isfinite(max)) return max;
      return clampf(intrinsic, min, max);
    case Length::Kind::Shrink: return clampf(intrinsic, min, max);
    case Length::Kind::Fixed: return clampf(length.value, min, max);
  }
  return min;
}

float main_of(Axis a, Size s) { return a == Axis::Horizontal ? s.width : s.height; }
float cross_of(Axis a, Size s) { return a == Axis::Horizontal ? s.height : s.width; }
Length main_of(Axis a, const LengthSize& s) { return a == Axis::Horizontal ? s.width : s.height; }
Length cross_of(Axis a, const LengthSize& s) { return a == Axis::Horizontal ? s.height : s.width; }
Size make_size(Axis a, float main, float cross) {
  return a == Axis::Horizontal ? Size{main, cross} : Size{cross, main};
}

}  // namespace

Limits Limits::width(Length w) const {
  Limits l = *this;
  switch (w.kind) {
    case Length::Kind::Shrink: l.compress_width = true; break;
    case Length::Kind::Fixed: {
      const float v = clampf(w.value, min.width, max.width);
      l.min.width = l.max.width = v;
      l.compress_width = false;
      break;
    }
    default: break;
  }
  return l;
}

Limits Limits::height(Length h) const {
  Limits l = *this;
  switch (h.kind) {
    case Length::Kind::Shrink: l.compress_height = true; break;
    case Length::Kind::Fixed: {
      const float v = clampf(h.value, min.height, max.height);
      l.min.height = l.max.height = v;
      l.compress_height = false;
      break;
    }
    default: break;
  }
  return l;
}

Limits Limits::max_width(float w) const {
  Limits l = *this;
  l.max.width = clampf(w, l.min.width, l.max.width);
  return l;
}

Limits Limits::max_height(float h) const {
  Limits l = *this;
  l.max.height = clampf(h, l.min.height, l.max.height);
  return l;
}

Limits Limits::shrink(const Padding& p) const {
  Limits l = *this;
  l.min.width = std::max(0.0f, min.width - p.horizontal());
  l.min.height = std::max(0.0f, min.height - p.vertical());
  l.max.width = std::max(0.0f, max.width - p.horizontal());
  l.max.height = std::max(0.0f, max.height - p.vertical());
  return l;
}

Limits Limits::loose() const {
  Limits l = *this;
  l.min = Size{};
  return l;
}

Size Limits::resolve(Length w, Length h, Size intrinsic) const {
  return {resolve_axis(w, min.width, max.width, compress_width, intrinsic.width),
          resolve_axis(h, min.height, max.height, compress_height, intrinsic.height)};
}

Node& Node::align(Alignment horizontal, Alignment vertical, Size space) {
  bounds.x += aligned_offset(horizontal, space.width, bounds.width);
  bounds.y += aligned_offset(vertical, space.height, bounds.height);
  return *this;
}

Node atomic(const Limits& limits, Length width, Length height, Size intrinsic) {
  return Node::leaf(limits.width(width).height(height).resolve(width, height, intrinsic));
}

Node flex(Axis axis, const Limits& parent, Length width, Length height, const Padding& padding, float spacing,
          Alignment align_items, std::span<FlexChild> children) {
  const Limits limits = parent.width(width).height(height).shrink(padding);
  const size_t n = children.size();
  const float total_spacing = n > 1 ? spacing * static_cast<float>(n - 1) : 0.0f;
  const float max_main = main_of(axis, limits.max);
  const float max_cross = cross_of(axis, limits.max);
  const bool main_compressed =
      (axis == Axis::Horizontal ? limits.compress_width : limits.compress_height) || !std::isfinite(max_main);
  const bool cross_compressed = axis == Axis::Horizontal ? limits.compress_height : limits.compress_width;

  std::vector<Node> nodes(n);
  float used_main = 0.0f;
  // The cross extent: the parent's when it is definite, else the largest child's.
  float cross = cross_compressed ? 0.0f : max_cross;
  if (!std::isfinite(cross)) cross = 0.0f;
  const bool cross_definite = !cross_compressed && std::isfinite(max_cross);

  auto child_limits = [&](float min_main, float max_main_child, float cross_max, bool cross_compress,
                          bool main_compress) {
    Limits l;
    l.min = make_size(axis, min_main, 0.0f);
    l.max = make_size(axis, max_main_child, cross_max);
    if (axis == Axis::Horizontal) {
      l.compress_width = main_compress;
      l.compress_height = cross_compress;
    } else {
      l.compress_height = main_compress;
      l.compress_width = cross_compress;
    }
    return l;
  };

  float fill_sum = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const float factor = main_compressed ? 0.0f : main_of(axis, children[i].size).fill_factor();
    if (factor > 0.0f) {
      fill_sum += factor;
      continue;
    }
    const float room = std::max(0.0f, max_main - total_spacing - used_main);
    nodes[i] = children[i].layout(child_limits(0.0f, room, max_cross, cross_compressed, main_compressed));
    used_main += main_of(axis, nodes[i].size());
    if (!cross_definite) cross = std::max(cross, cross_of(axis, nodes[i].size()));
  }

  if (fill_sum > 0.0f) {
    const float remaining = std::max(0.0f, max_main - total_spacing - used_main);
    for (size_t i = 0; i < n; ++i) {
      const float factor = main_of(axis, children[i].size).fill_factor();
      if (factor <= 0.0f) continue;
      const float share = remaining * factor / fill_sum;
      nodes[i] = children[i].layout(child_limits(share, share, max_cross, cross_compressed, false));
      used_main += main_of(axis, nodes[i].size());
      if (!cross_definite) cross = std::max(cross, cross_of(axis, nodes[i].size()));
    }
  }

  // Where the cross axis shrinks to the children, children that fill it take
  // the cross extent of the largest one.
  if (!cross_definite) {
    for (size_t i = 0; i < n; ++i) {
      if (!cross_of(axis, children[i].size).is_fill()) continue;
      const float main = main_of(axis, nodes[i].size());
      nodes[i] = children[i].layout(child_limits(main, main, cross, false, false));
    }
  }

  float main = axis == Axis::Horizontal ? padding.left : padding.top;
  const float cross_start = axis == Axis::Horizontal ? padding.top : padding.left;
  for (size_t i = 0; i < n; ++i) {
    Node& node = nodes[i];
    const float offset = aligned_offset(align_items, cross, cross_of(axis, node.size()));
    node.move_to(axis == Axis::Horizontal ? Point{main, cross_start + offset} : Point{cross_start + offset, main});
    main += main_of(axis, node.size()) + spacing;
  }
  const float content_main = used_main + total_spacing;
  const Size intrinsic = make_size(axis, content_main, cross);
  const Size size = limits.resolve(width, height, intrinsic);
  return Node::with_children({size.width + padding.horizontal(), size.height + padding.vertical()}, std::move(nodes));
}

Node container(const Limits& parent, Length width, Length height, float max_width, float max_height,
               const Padding& padding, Alignment horizontal, Alignment vertical,
               const std::function<Node(const Limits&)>& child) {
  const Limits limits = parent.width(width).height(height).max_width(max_width).max_height(max_height);
  const Limits inner = limits.shrink(padding);
  Node content = child(inner.loose());
  const Size size = inner.resolve(width, height, content.size());
  content.move_to({padding.left, padding.top}).align(horizontal, vertical, size);
  std::vector<Node> children;
  children.push_back(std::move(content));
  return Node::with_children({size.width + padding.horizontal(), size.height + padding.vertical()},
                             std::move(children));
}

Node wrapping_row(const Limits& parent, Length width, Length height, const Padding& padding, float spacing,
                  float line_spacing, std::span<FlexChild> children) {
  const Limits limits = parent.width(width).height(height).shrink(padding);
  const float line_width = limits.max.width;
  Limits child = limits.loose();
  child.compress_width = child.compress_height = true;  // children in a wrap shrink to their content

  std::vector<Node> nodes;
  nodes.reserve(children.size());
  float x = 0.0f, y = 0.0f, line_height = 0.0f, widest = 0.0f;
  bool line_empty = true;
  for (FlexChild& c : children) {
    Node node = c.layout(child);
    const Size s = node.size();
    if (!line_empty && x + s.width > line_width) {
      y += line_height + line_spacing;
      x = 0.0f;
      line_height = 0.0f;
      line_empty = true;
    }
    node.move_to({padding.left + x, padding.top + y});
    x += s.width;
    widest = std::max(widest, x);
    x += spacing;
    line_height = std::max(line_height, s.height);
    line_empty = false;
    nodes.push_back(std::move(node));
  }
  const Size size = limits.resolve(width, height, {widest, y + line_height});
  return Node::with_children({size.width + padding.horizontal(), size.height + padding.vertical()}, std::move(nodes));
}

}  // namespace orvane::ui
