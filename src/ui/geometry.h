// Plain geometry of the toolkit: points, vectors, sizes and rectangles in
// logical pixels (y grows downward), paddings, colours and corner radii.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvane::ui {

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct Vector {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Vector&) const = default;
  Vector operator+(Vector o) const { return {x + o.x, y + o.y}; }
  Vector operator-(Vector o) const { return {x - o.x, y - o.y}; }
};

struct Point {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Point&) const = default;
  Point operator+(Vector v) const { return {x + v.x, y + v.y}; }
  Point operator-(Vector v) const { return {x - v.x, y - v.y}; }
  Vector operator-(Point o) const { return {x - o.x, y - o.y}; }
};

struct Size {
  float width = 0.0f;
  float height = 0.0f;
  bool operator==(const Size&) const = default;
  Size min(Size o) const { return {std::min(width, o.width), std::min(height, o.height)}; }
  Size max(Size o) const { return {std::max(width, o.width), std::max(height, o.height)}; }
};

struct Padding {
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float left = 0.0f;
  static Padding all(float p) { return {p, p, p, p}; }
  float horizontal() const { return left + right; }
  float vertical() const { return top + bottom; }
  bool operator==(const Padding&) const = default;
};

struct Rectangle {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  bool operator==(const Rectangle&) const = default;

  static Rectangle from(Point p, Size s) { return {p.x, p.y, s.width, s.height}; }
  Point position() const { return {x, y}; }
  Size size() const { return {width, height}; }
  Point center() const { return {x + width / 2.0f, y + height / 2.0f}; }
  float right() const { return x + width; }
  float bottom() const { return y + height; }

  // Left and top edges inside, right and bottom edges outside.
  bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }

  bool intersects(const Rectangle& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
  // The common part; an empty rectangle (zero size) when there is none.
  Rectangle intersection(const Rectangle& o) const {
    const float l = std::max(x, o.x), t = std::max(y, o.y);
    const float r = std::min(x + width, o.x + o.width), b = std::min(y + height, o.y + o.height);
    if (!(r > l && b > t)) return {l, t, 0.0f, 0.0f};
    return {l, t, r - l, b - t};
  }
  // The smallest rectangle holding both; an empty one does not count.
  Rectangle united(const Rectangle& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    const float l = std::min(x, o.x), t = std::min(y, o.y);
    const float r = std::max(x + width, o.x + o.width), b = std::max(y + height, o.y + o.height);
    return {l, t, r - l, b - t};
  }
  bool empty() const { return !(width > 0.0f && height > 0.0f); }
  Rectangle translated(Vector v) const { return {x + v.x, y + v.y, width, height}; }
  Rectangle expanded(float by) const { return {x - by, y - by, width + 2 * by, height + 2 * by}; }
  Rectangle shrunk(const Padding& p) const {
    return {x + p.left, y + p.top, std::max(0.0f, width - p.horizontal()), std::max(0.0f, height - p.vertical())};
  }
  bool finite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height); }
};

enum class Alignment : uint8_t { Start, Center, End };

// Where something `extent` long starts inside a space `space` long.
inline float aligned_offset(Alignment a, float space, float extent) {
  switch (a) {
    case Alignment::Start: return 0.0f;
    case Alignment::Center: return (space - extent) / 2.0f;
    case Alignment::End: return space - extent;
  }
  return 0.0f;
}

// RGBA, each 0..1, not premultiplied.
struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  bool operator==(const Color&) const = default;
  static constexpr Color rgb8(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }
  static constexpr Color transparent() { return {0, 0, 0, 0}; }
  bool finite() const { return std::isfinite(r) && std::isfinite(g) && std::isfinite(b) && std::isfinite(a); }
};

// Corner radii: top-left, top-right, bottom-right, bottom-left.
struct Radius {
  std::array<float, 4> corners{0.0f, 0.0f, 0.0f, 0.0f};
  static Radius all(float r) { return {{r, r, r, r}}; }
  bool operator==(const Radius&) const = default;
};

struct Border {
  Color color = Color::transparent();
  float width = 0.0f;
  Radius radius;
  bool operator==(const Border&) const = default;
};

}  // namespace orvane::ui
