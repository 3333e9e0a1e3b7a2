// A part of a view kept between builds: its widgets are made again only when
// the key of what it shows changed, and laid out again only when, besides,
// the room it is given or the renderer's default text size changed. The zone
// list keeps each row this way, so a frame in which one zone changed builds
// and measures one row, not hundreds.
//
// The key must cover everything the part's widgets show and every message
// they send; the part's widget state (a press, a text input's cursor) lives in
// the state tree as it would without the keeping.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "plugins/sampler/editor/panels.h"

namespace orvane::sampler::editor {

class Kept : public ui::AnyWidget {
 public:
  // `size`: the lengths the part declares (asked before the part is built).
  Kept(uint64_t key, ui::LengthSize size, std::function<Element()> build)
      : key_(key), size_(size), build_(std::move(build)) {}

  ui::LengthSize size() const override { return size_; }
  ui::Tag tag() const override { return ui::Tag::of<Memory>(); }
  std::any state() const override { return Memory{key_, shared_part(), std::nullopt, 0.0f, {}}; }
  std::vector<ui::Tree> children() const override {
    std::vector<ui::Tree> c;
    c.push_back(ui::make_tree(part()));
    return c;
  }
  void diff(ui::Tree& tree) const override {
    auto& m = tree.state_as<Memory>();
    if (m.part && m.key == key_) {
      part_ = m.part;  // the same key: the part built for it serves again
    } else {
      m.key = key_;
      m.part = shared_part();
      m.limits.reset();
    }
    if (tree.children.size() != 1) {
      tree.children.clear();
      tree.children.push_back(ui::make_tree(*part_));
    } else {
      ui::diff_tree(tree.children[0], *part_);
    }
  }

  // The part's own layout stays in the tree's memory; the parent gets a node
  // of its size without children (no copy of the part's nodes per frame),
  // and every call below finds the part's nodes there again.
  ui::Node layout(ui::Tree& tree, ui::Renderer& renderer, const ui::Limits& limits) override {
    auto& m = tree.state_as<Memory>();
    if (!(m.part == part_ && m.limits && same_limits(*m.limits, limits) &&
          m.text_size == renderer.default_text_size())) {
      m.part = shared_part();
      m.node = part_->layout(tree.children[0], renderer, limits);
      m.limits = limits;
      m.text_size = renderer.default_text_size();
    }
    return ui::Node::leaf(m.node.size());
  }
  void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme, const ui::Style& style,
            ui::Layout layout, ui::Cursor cursor, const ui::Rectangle& viewport) const override {
    part().draw(tree.children[0], renderer, theme, style, part_layout(tree, layout), cursor, viewport);
  }
  void operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer, ui::Operation& operation) override {
    part_->operate(tree.children[0], part_layout(tree, layout), renderer, operation);
  }
  void on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor, ui::Renderer& renderer,
                ui::Clipboard& clipboard, ui::EventShell& shell, const ui::Rectangle& viewport) override {
    part_->on_event(tree.children[0], event, part_layout(tree, layout), cursor, renderer, clipboard, shell, viewport);
  }
  ui::MouseInteraction mouse_interaction(const ui::Tree& tree, ui::Layout layout, ui::Cursor cursor,
                                         const ui::Rectangle& viewport, ui::Renderer& renderer) const override {
    return part().mouse_interaction(tree.children[0], part_layout(tree, layout), cursor, viewport, renderer);
  }
  std::unique_ptr<ui::AnyOverlay> open_overlay(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                                               ui::Vector translation) override {
    return part_->open_overlay(tree.children[0], part_layout(tree, layout), renderer, translation);
  }

 private:
  // What the tree keeps: the key, the part built for it and its last layout.
  struct Memory {
    uint64_t key = 0;
    std::shared_ptr<ui::AnyWidget> part;
    std::optional<ui::Limits> limits;
    float text_size = 0.0f;
    ui::Node node;
  };

  // The part's nodes placed where the parent put this widget's node.
  static ui::Layout part_layout(const ui::Tree& tree, ui::Layout layout) {
    const ui::Node& node = tree.state_as<Memory>().node;
    const ui::Point at = layout.bounds().position();
    return ui::Layout(node, ui::Vector{at.x - node.bounds.x, at.y - node.bounds.y});
  }
  static bool same_limits(const ui::Limits& a, const ui::Limits& b) {
    return a.min == b.min && a.max == b.max && a.compress_width == b.compress_width &&
           a.compress_height == b.compress_height;
  }
  const std::shared_ptr<ui::AnyWidget>& shared_part() const {
    if (!part_) part_ = std::shared_ptr<ui::AnyWidget>(build_());
    return part_;
  }
  ui::AnyWidget& part() const { return *shared_part(); }

  uint64_t key_;
  ui::LengthSize size_;
  std::function<Element()> build_;
  mutable std::shared_ptr<ui::AnyWidget> part_;
};

}  // namespace orvane::sampler::editor
