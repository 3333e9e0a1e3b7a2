// An editor's view in a headless window, as every editor test drives it:
// events into the laid-out tree, each message the view publishes handed to
// the editor's update and the view built again (keeping the widget state, as
// the runtime does), the texts the frame shows, and the window's pixels
// against a reviewed picture.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/pictures.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"

#ifndef ORVANE_GOLDEN_DIR
#error "ORVANE_GOLDEN_DIR must name the directory of the pictures"
#endif

namespace orvane::testsupport {

// A text the frame shows and where.
struct ShownText {
  std::string text;
  ui::Rectangle bounds;
};

// The tree's pixels at `scale`, as an opaque image the caller destroys.
template <typename M>
cairo_surface_t* render(ui::UiTree<M>& tree, ui::Renderer& renderer, ui::Size size, float scale) {
  renderer.set_default_text_size(16);
  const ui::Theme theme = ui::Theme::editor();
  tree.draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
  return present_picture(renderer, size, scale);
}

// A view of message type M in a window of a fixed size. Opened on an editor
// (or on a view and an update of its own), every event's messages are applied
// and the view rebuilt; opened on a size alone, it holds the element given to
// build() and events only return what it publishes.
template <typename M>
class HeadlessWindow {
 public:
  using Message = M;
  using View = std::function<ui::Element<M>()>;
  using Update = std::function<void(M)>;

  explicit HeadlessWindow(ui::Size window) : size(window) { renderer.set_default_text_size(16); }
  HeadlessWindow(ui::Size window, View view, Update update)
      : size(window), view_(std::move(view)), update_(std::move(update)) {
    renderer.set_default_text_size(16);
    rebuild();
  }
  // An editor: its view() and update(message); what the update returns (a
  // task) is dropped.
  template <typename Editor>
  requires requires(Editor& e, M m) {
    e.view();
    e.update(std::move(m));
  }
  HeadlessWindow(Editor& editor, ui::Size window)
      : HeadlessWindow(
            window, [&editor] { return editor.view(); }, [&editor](M m) { editor.update(std::move(m)); }) {}
  HeadlessWindow(const HeadlessWindow&) = delete;
  HeadlessWindow& operator=(const HeadlessWindow&) = delete;

  // Lays `root` out in place of what the window shows.
  void build(ui::Element<M> root) {
    ui::UiCache cache = tree ? std::move(*tree).into_cache() : ui::UiCache{};
    tree.emplace(ui::UiTree<M>::build(std::move(root), size, std::move(cache), renderer));
  }
  // The editor's view built again (after its state changed behind the view).
  void rebuild() { build(view_()); }
  // Applies a message as the runtime does: update, then a rebuilt view.
  void apply(M m) {
    update_(std::move(m));
    rebuild();
  }

  // One event at (x, y); returns the messages it made, applied to an editor.
  std::vector<M> send(ui::Event e, float x, float y) {
    std::vector<M> out;
    std::vector<ui::Status> statuses;
    tree->update(std::span<const ui::Event>(&e, 1), ui::Cursor::available({x, y}), renderer, clipboard, out, statuses);
    if (view_) {
      for (const M& m : out) update_(m);
      rebuild();
    }
    return out;
  }
  std::vector<M> move(float x, float y) { return send(ui::input::CursorMoved{x, y}, x, y); }
  std::vector<M> press(float x, float y, ui::Button::Kind b = ui::Button::Kind::Left) {
    return send(ui::input::ButtonPressed{{b, 0}, {}}, x, y);
  }
  std::vector<M> release(float x, float y, ui::Button::Kind b = ui::Button::Kind::Left) {
    return send(ui::input::ButtonReleased{{b, 0}}, x, y);
  }
  // The pointer moved to (x, y), pressed and released: every message made.
  std::vector<M> click(float x, float y) {
    std::vector<M> out = move(x, y);
    for (std::vector<M> more : {press(x, y), release(x, y)})
      for (M& m : more) out.push_back(std::move(m));
    return out;
  }
  std::vector<M> click(ui::Point p) { return click(p.x, p.y); }

  // What the frame draws now.
  const ui::RecordedFrame& draw() {
    const ui::Theme theme = ui::Theme::editor();
    tree->draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    return renderer.frame();
  }
  // Every text the frame shows (an open list's menu included), in drawing order.
  std::vector<ShownText> texts() {
    std::vector<ShownText> out;
    const ui::RecordedFrame& f = draw();
    for (const ui::Primitive& p : f.primitives)
      if (const auto* t = std::get_if<ui::TextPrimitive>(&p)) out.push_back({std::string(f.text(*t)), t->bounds});
    return out;
  }
  // The bounds of the first text reading `s`, if the frame shows it.
  std::optional<ui::Rectangle> text_bounds(const std::string& s) {
    for (const ShownText& t : texts())
      if (t.text == s) return t.bounds;
    return std::nullopt;
  }
  // The centre of the first text reading `s`, if the frame shows it.
  std::optional<ui::Point> find_text(const std::string& s) {
    const std::optional<ui::Rectangle> b = text_bounds(s);
    if (!b) return std::nullopt;
    return ui::Point{b->x + b->width / 2, b->y + b->height / 2};
  }
  // The centre of the knob under the label `s` (label, knob and value text
  // stack in one cell: the knob's middle is 2 + 20.5 px below the label).
  std::optional<ui::Point> knob_under(const std::string& label) {
    const std::optional<ui::Rectangle> b = text_bounds(label);
    if (!b) return std::nullopt;
    return ui::Point{b->x + b->width / 2, b->y + b->height + 22.5f};
  }

  // The window's pixels at `scale`, as an opaque image the caller destroys.
  cairo_surface_t* render(float scale) { return testsupport::render(*tree, renderer, size, scale); }

  ui::Size size;
  ui::Renderer renderer;
  ui::Clipboard clipboard;
  std::optional<ui::UiTree<M>> tree;

 private:
  View view_;
  Update update_;
};

// `drawn` (kept by the caller) against the picture golden/<name>.png: every
// channel within 2/255 on 99.5 % of the pixels. ORVANE_UPDATE_GOLDENS=1 writes
// the picture instead (to be looked at before it is committed).
inline void expect_golden(cairo_surface_t* drawn, const std::string& name) {
  expect_picture_matches(drawn, std::filesystem::path(ORVANE_GOLDEN_DIR) / (name + ".png"));
}

// The window at scales 1 and 2 against its pictures <name>_x1 and <name>_x2.
template <typename Window>
void expect_goldens(Window& w, const std::string& name) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(name + " x" + std::to_string(scale));
    cairo_surface_t* drawn = w.render(static_cast<float>(scale));
    expect_golden(drawn, name + "_x" + std::to_string(scale));
    cairo_surface_destroy(drawn);
  }
}

}  // namespace orvane::testsupport
