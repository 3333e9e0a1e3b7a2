// Layout: lengths, the limits a parent gives a child, the laid-out node tree,
// and the shared algorithms of rows, columns, containers and wrapping rows.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ui/geometry.h"

namespace orvane::ui {

// How much space a widget asks for along one axis.
struct Length {
  enum class Kind : uint8_t { Fill, FillPortion, Shrink, Fixed };
  Kind kind = Kind::Shrink;
  float value = 0.0f;  // the portion for FillPortion, the size for Fixed

  static constexpr Length fill() { return {Kind::Fill, 1.0f}; }
  static constexpr Length fill_portion(uint16_t n) { return {Kind::FillPortion, static_cast<float>(n)}; }
  static constexpr Length shrink() { return {Kind::Shrink, 0.0f}; }
  static constexpr Length fixed(float px) { return {Kind::Fixed, px}; }
  bool operator==(const Length&) const = default;

  // The share of the free space this length takes: 1 for Fill, n for
  // FillPortion(n), 0 otherwise.
  float fill_factor() const {
    if (kind == Kind::Fill) return 1.0f;
    if (kind == Kind::FillPortion) return value;
    return 0.0f;
  }
  bool is_fill() const { return fill_factor() > 0.0f; }
};

struct LengthSize {
  Length width;
  Length height;
  bool operator==(const LengthSize&) const = default;
};

// The sizes a child may take. An axis is compressed when the parent shrinks to
// its content along it: there is no definite space to fill there, so Fill acts
// as Shrink on that axis.
struct Limits {
  Size min;
  Size max{kInfinity, kInfinity};
  bool compress_width = false;
  bool compress_height = false;

  static Limits none() { return {}; }
  static Limits up_to(Size max) { return {Size{}, max}; }

  Limits width(Length w) const;
  Limits height(Length h) const;
  Limits max_width(float w) const;
  Limits max_height(float h) const;
  Limits shrink(const Padding& p) const;  // less room for the content inside a padding
  Limits loose() const;                   // minimum zero
  // The size of a widget of these lengths whose content needs `intrinsic`.
  Size resolve(Length width, Length height, Size intrinsic) const;
};

// A laid-out widget: its bounds relative to its parent's origin, and its
// children's nodes.
struct Node {
  Rectangle bounds;
  std::vector<Node> children;

  static Node leaf(Size s) { return Node{Rectangle{0, 0, s.width, s.height}, {}}; }
  static Node with_children(Size s, std::vector<Node> children) {
    return Node{Rectangle{0, 0, s.width, s.height}, std::move(children)};
  }
  Size size() const { return bounds.size(); }
  Node& move_to(Point p) {
    bounds.x = p.x;
    bounds.y = p.y;
    return *this;
  }
  // Places the node inside a space of `space` at the given alignment.
  Node& align(Alignment horizontal, Alignment vertical, Size space);
};

// A node seen at its absolute position in the window.
class Layout {
 public:
  Layout(const Node& node, Vector offset = {}) : node_(&node), offset_(offset) {}
  Rectangle bounds() const { return node_->bounds.translated(offset_); }
  Vector position() const { return {offset_.x + node_->bounds.x, offset_.y + node_->bounds.y}; }
  size_t child_count() const { return node_->children.size(); }
  Layout child(size_t i) const { return Layout(node_->children[i], position()); }
  const Node& node() const { return *node_; }

 private:
  const Node* node_;
  Vector offset_;
};

enum class Axis : uint8_t { Horizontal, Vertical };

// One child as the flex layout sees it: its lengths and how to lay it out.
struct FlexChild {
  LengthSize size;
  std::function<Node(const Limits&)> layout;
};

// Rows (horizontal) and columns (vertical): children side by side along the
// main axis with `spacing` between them; Shrink and Fixed children first, then
// the remaining main-axis space shared among Fill children by their factors.
Node flex(Axis axis, const Limits& limits, Length width, Length height, const Padding& padding, float spacing,
          Alignment align_items, std::span<FlexChild> children);

// A container: one child inside a padding, aligned in the container's space.
Node container(const Limits& limits, Length width, Length height, float max_width, float max_height,
               const Padding& padding, Alignment horizontal, Alignment vertical,
               const std::function<Node(const Limits&)>& child);

// Children in lines from left to right; a child that does not fit on the
// current line starts a new one. A child wider than the line sits alone on it.
Node wrapping_row(const Limits& limits, Length width, Length height, const Padding& padding, float spacing,
                  float line_spacing, std::span<FlexChild> children);

// A leaf of the given lengths whose content needs `intrinsic`.
Node atomic(const Limits& limits, Length width, Length height, Size intrinsic = {});

}  // namespace orvane::ui
