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
    tree.emplace(ui::UiTree<Message>::build(sample_editor_view(driver.state, switches), size, std::move(cache), renderer));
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
    event(in::ButtonPressed{{b, 0}}, x, y);
  }
  void release(float x, float y, ui::Button::Kind b = ui::Button::Kind::Left) { event(in::ButtonReleased{{b, 0}}, x, y); }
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
    ui::CpuSurface surface;
    ui::CpuCompositor compositor;
    const ui::Viewport viewport{static_cast<uint32_t>(size.width * scale), static_cast<uint32_t>(size.height * scale), scale};
    EXPECT_EQ(surface.configure(viewport.physical_width, viewport.physical_height), ui::PresentOutcome::Presented);
    const ui::Theme theme = ui::Theme::editor();
    tree->draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    EXPECT_EQ(compositor.present(renderer, surface, viewport, theme.palette.background), ui::PresentOutcome::Presented);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(surface.width()),
                                                      static_cast<int>(surface.height()));
    cairo_surface_flush(out);
    auto* dst = cairo_image_surface_get_data(out);
    const int stride = cairo_image_surface_get_stride(out);
    for (uint32_t y = 0; y < surface.height(); ++y)
      for (uint32_t x = 0; x < surface.width(); ++x)
        *reinterpret_cast<uint32_t*>(dst + y * stride + x * 4) = surface.pixels()[y * surface.width() + x] | 0xff000000u;
    cairo_surface_mark_dirty(out);
    return out;
  }
};

// The picture `name`_x<scale>.png against the drawing: every channel within
// 2/255 on 99.5 % of the pixels. ORVANE_UPDATE_GOLDENS=1 writes the pictures
// instead (to be looked at before they are committed).
inline void expect_goldens(ViewHarness& h, const std::string& name) {
  namespace fs = std::filesystem;
  for (int scale : {1, 2}) {
    SCOPED_TRACE(name + " x" + std::to_string(scale));
    cairo_surface_t* drawn = h.render(static_cast<float>(scale));
    const fs::path path = fs::path(ORVANE_GOLDEN_DIR) / (name + "_x" + std::to_string(scale) + ".png");
    if (std::getenv("ORVANE_UPDATE_GOLDENS") != nullptr) {
      ASSERT_EQ(cairo_surface_write_to_png(drawn, path.c_str()), CAIRO_STATUS_SUCCESS);
      cairo_surface_destroy(drawn);
      continue;
    }
    cairo_surface_t* want = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(want), CAIRO_STATUS_SUCCESS) << path;
    const int width = cairo_image_surface_get_width(drawn), height = cairo_image_surface_get_height(drawn);
    ASSERT_EQ(cairo_image_surface_get_width(want), width);
    ASSERT_EQ(cairo_image_surface_get_height(want), height);
    const auto* a = cairo_image_surface_get_data(drawn);
    const auto* b = cairo_image_surface_get_data(want);
    const int sa = cairo_image_surface_get_stride(drawn), sb = cairo_image_surface_get_stride(want);
    size_t off = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
          if (std::abs(int(a[y * sa + x * 4 + c]) - int(b[y * sb + x * 4 + c])) > 2) {
            ++off;
            break;
          }
    const size_t total = static_cast<size_t>(width) * height;
    EXPECT_LE(off, total / 200) << off << " of " << total << " pixels differ from " << path;
    if (off > total / 200) {
      const std::string failed = (fs::path(::testing::TempDir()) / path.filename()).string();
      cairo_surface_write_to_png(drawn, failed.c_str());
      ADD_FAILURE() << "drawn picture left at " << failed;
    }
    cairo_surface_destroy(want);
    cairo_surface_destroy(drawn);
  }
}

}  // namespace orvane::sample_editor::test
