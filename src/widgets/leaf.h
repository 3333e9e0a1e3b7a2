// What the widgets without children share: their lengths and a leaf layout,
// and a geometry cache that starts afresh when the key of its settings changes.
#pragma once

#include <cstdint>
#include <utility>

#include "ui/canvas.h"

namespace orvane::widgets {

// A leaf over a widget base: the erased one the library's own widgets
// derive from (LeafBase), or one of a view's message type (LeafWidget, an
// editor's own widget).
template <typename Base>
class Leaf : public Base {
 public:
  Leaf(ui::Length width, ui::Length height) : width_(width), height_(height) {}
  ui::LengthSize size() const override { return {width_, height_}; }
  ui::Node layout(ui::Tree&, ui::Renderer&, const ui::Limits& limits) override {
    return ui::atomic(limits, width_, height_, intrinsic());
  }

 protected:
  // The size the content needs (none for most widgets).
  virtual ui::Size intrinsic() const { return {}; }

  ui::Length width_;
  ui::Length height_;
};

// Compiled once, in the widgets' library.
extern template class Leaf<ui::AnyWidget>;
using LeafBase = Leaf<ui::AnyWidget>;
template <typename Message>
using LeafWidget = Leaf<ui::Widget<Message>>;

// A drawing kept between frames for one size and one key of the settings that
// shape it; lives in a widget's state, which draws see as const.
class KeyedGeometryCache {
 public:
  template <typename F>
  ui::Geometry draw(uint64_t key, ui::Size size, F&& draw_fn) const {
    if (key != key_) {
      cache_.clear();
      key_ = key;
    }
    return cache_.draw(size, std::forward<F>(draw_fn));
  }

 private:
  mutable uint64_t key_ = 0;
  mutable ui::GeometryCache cache_;
};

}  // namespace orvane::widgets
