// The sample editor's view in a headless window: pointer and key events into
// the laid-out tree (each published message applied and the view rebuilt, as
// the runtime does), what the frame draws, and its pixels against reviewed
// pictures.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"
#include "support/pictures.h"

#ifndef ORVANE_GOLDEN_DIR
#error "ORVANE_GOLDEN_DIR must name the directory of the pictures"
#endif

namespace orvane::sample_editor::test {

namespace in = ui::input;

struct ViewHarness {
  Driver driver;
  ViewSwitches switches;
  ui::Size size{1000, 420};
  ui::Renderer renderer;
  ui::Clipboard clipboard;
  std::optional<ui::UiTree<Message>> tree;
  std::vector<Message> published;  // by the last event

  ViewHarness() {
    renderer.set_default_text_size(16);
    rebuild();
  }
  State& state() { return driver.state; }
  void rebuild() {
    ui::UiCache cache = tree ? std::move(*tree).into_cache() : ui::UiCache{};
    tree.emplace(
        ui::UiTree<Message>::build(sample_editor_view(driver.state, switches), size, std::move(cache), renderer));
  }
  void send(Message m) {
    driver.send(std::move(m));
    rebuild();
  }
  void event(ui::Event e, float x, float y) {
    published.clear();
    std::vector<ui::Status> statuses;
    tree->update(std::span<const ui::Event>(&e, 1), ui::Cursor::available({x, y}), renderer, clipboard, published,
                 statuses);
    for (const Message& m : published) driver.send(m);
    rebuild();
  }
  void move(float x, float y) { event(in::CursorMoved{x, y}, x, y); }
  void press(float x, float y, ui::Button::Kind b = ui::Button::Kind::Left) {
    move(x, y);
    event(in::ButtonPressed{{b, 0}, {}}, x, y);
  }
  void release(float x, float y, ui::Button::Kind b = ui::Button::Kind::Left) {
    event(in::ButtonReleased{{b, 0}}, x, y);
  }
  void modifiers(ui::ModifierSet m, float x, float y) { event(in::ModifiersChanged{m}, x, y); }

  const ui::RecordedFrame& draw() {
    const ui::Theme theme = ui::Theme::editor();
    tree->draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    return renderer.frame();
  }
  // The bounds of every quad drawn with this background.
  std::vector<ui::Rectangle> quads(ui::Color background) {
    std::vector<ui::Rectangle> out;
    for (const ui::Primitive& p : draw().primitives)
      if (const auto* q = std::get_if<ui::Quad>(&p); q && q->background == background) out.push_back(q->bounds);
    return out;
  }
  std::optional<ui::Rectangle> text_bounds(const std::string& s) {
    const ui::RecordedFrame& f = draw();
    for (const ui::Primitive& p : f.primitives)
      if (const auto* t = std::get_if<ui::TextPrimitive>(&p); t && f.text(*t) == s) return t->bounds;
    return std::nullopt;
  }

  cairo_surface_t* render(float scale) {
    const ui::Theme theme = ui::Theme::editor();
    tree->draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    return testsupport::present_picture(renderer, size, scale);
  }
};

// The picture `name`_x<scale>.png against the drawing: every channel within
// 2/255 on 99.5 % of the pixels. ORVANE_UPDATE_GOLDENS=1 writes the pictures
// instead (to be looked at before they are committed).
inline void expect_goldens(ViewHarness& h, const std::string& name) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(name + " x" + std::to_string(scale));
    cairo_surface_t* drawn = h.render(static_cast<float>(scale));
    testsupport::expect_picture_matches(
        drawn, std::filesystem::path(ORVANE_GOLDEN_DIR) / (name + "_x" + std::to_string(scale) + ".png"));
    cairo_surface_destroy(drawn);
  }
}

}  // namespace orvane::sample_editor::test
