#include "ui/renderer.h"

#include <cmath>

#include "common/base/text.h"
#include "common/base/utf8.h"

namespace orvane::ui {
namespace {

bool finite(float v) { return std::isfinite(v); }
bool finite(const Border& b) {
  if (!b.color.finite() || !finite(b.width)) return false;
  for (float r : b.radius.corners)
    if (!finite(r)) return false;
  return true;
}

}  // namespace

void Renderer::start_frame(Rectangle bounds) {
  frame_.clear(bounds);
  clips_.clear();
  translations_.clear();
  translation_ = {};
  dropped_ = 0;
  clips_.push_back(bounds);
  begin_segment(bounds);
}

void Renderer::begin_segment(const Rectangle& clip) {
  if (!frame_.segments.empty() && frame_.segments.back().count == 0) {
    frame_.segments.back().clip = clip;
    return;
  }
  frame_.segments.push_back(Segment{clip, static_cast<uint32_t>(frame_.primitives.size()), 0});
}

void Renderer::push(Primitive p) {
  frame_.primitives.push_back(std::move(p));
  ++frame_.segments.back().count;
}

void Renderer::fill_quad(const Quad& quad) {
  if (!quad.bounds.finite() || !quad.background.finite() || !finite(quad.border)) {
    ++dropped_;
    return;
  }
  Quad q = quad;
  q.bounds = q.bounds.translated(translation_);
  push(q);
}

void Renderer::fill_text(std::string_view content, const Rectangle& bounds, float size, float line_height, Font font,
                         TextAlign horizontal, TextAlign vertical, Color color, const Rectangle& clip) {
  if (!bounds.finite() || !clip.finite() || !finite(size) || !finite(line_height) || !color.finite()) {
    ++dropped_;
    return;
  }
  TextPrimitive t;
  t.offset = static_cast<uint32_t>(frame_.text_store.size());
  if (is_valid_utf8(content)) {
    frame_.text_store.append(content);
  } else {
    frame_.text_store.append(to_valid_utf8(content));
  }
  t.length = static_cast<uint32_t>(frame_.text_store.size() - t.offset);
  t.bounds = bounds.translated(translation_);
  t.size = size;
  t.line_height = line_height;
  t.font = font;
  t.horizontal = horizontal;
  t.vertical = vertical;
  t.color = color;
  t.clip = clip.translated(translation_);
  push(t);
}

void Renderer::draw_image(const ImageHandle& image, const Rectangle& bounds) {
  if (!image || !bounds.finite()) {
    ++dropped_;
    return;
  }
  push(ImagePrimitive{image, bounds.translated(translation_)});
}

void Renderer::draw_geometry(const Geometry& geometry, Point position) {
  if (!geometry || !finite(position.x) || !finite(position.y)) {
    ++dropped_;
    return;
  }
  push(GeometryPrimitive{geometry, Vector{position.x + translation_.x, position.y + translation_.y}});
}

void Renderer::start_layer(const Rectangle& clip) {
  Rectangle c = clip.finite() ? clip.translated(translation_) : Rectangle{};
  c = c.intersection(clips_.back());
  clips_.push_back(c);
  begin_segment(c);
}

void Renderer::end_layer() {
  if (clips_.size() <= 1) return;
  clips_.pop_back();
  begin_segment(clips_.back());
}

void Renderer::start_translation(Vector offset) {
  translations_.push_back(translation_);
  if (finite(offset.x) && finite(offset.y)) translation_ = translation_ + offset;
}

void Renderer::end_translation() {
  if (translations_.empty()) return;
  translation_ = translations_.back();
  translations_.pop_back();
}

}  // namespace orvane::ui
