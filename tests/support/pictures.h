// Pictures of what the toolkit draws, for golden-image tests: a recorded
// frame presented the way a window presents it, and its comparison with a
// reviewed PNG. Anti-aliasing may move an edge pixel by a step between
// builds, so a picture matches when every colour channel is within 2/255 on
// at least 99.5 % of the pixels. With ORVANE_UPDATE_GOLDENS set the render is
// written in the picture's place instead, to be looked at before it is
// committed.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui/compositor.h"
#include "ui/widget.h"

namespace orvane::testsupport {

// Presents what `renderer` recorded for a `size` (logical pixels) window at
// `scale`, over the editor theme's background, and returns the pixels as an
// opaque image the caller destroys.
inline cairo_surface_t* present_picture(ui::Renderer& renderer, ui::Size size, float scale) {
  ui::CpuSurface surface;
  ui::CpuCompositor compositor;
  const ui::Viewport viewport{static_cast<uint32_t>(size.width * scale), static_cast<uint32_t>(size.height * scale),
                              scale};
  EXPECT_EQ(surface.configure(viewport.physical_width, viewport.physical_height), ui::PresentOutcome::Presented);
  EXPECT_EQ(compositor.present(renderer, surface, viewport, ui::Theme::editor().palette.background),
            ui::PresentOutcome::Presented);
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

// Compares `drawn` (kept by the caller) with the picture at `path`. A
// mismatch leaves the render in the test's temporary directory and names it.
inline void expect_picture_matches(cairo_surface_t* drawn, const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  if (std::getenv("ORVANE_UPDATE_GOLDENS") != nullptr) {
    EXPECT_EQ(cairo_surface_write_to_png(drawn, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    return;
  }
  cairo_surface_t* want = cairo_image_surface_create_from_png(path.c_str());
  const int width = cairo_image_surface_get_width(drawn), height = cairo_image_surface_get_height(drawn);
  bool matches = false;
  if (cairo_surface_status(want) != CAIRO_STATUS_SUCCESS) {
    ADD_FAILURE() << "no picture at " << path;
  } else if (cairo_image_surface_get_width(want) != width || cairo_image_surface_get_height(want) != height) {
    ADD_FAILURE() << "the picture at " << path << " is " << cairo_image_surface_get_width(want) << " x "
                  << cairo_image_surface_get_height(want) << ", the render " << width << " x " << height;
  } else {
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
    matches = off <= total / 200;
  }
  cairo_surface_destroy(want);
  if (!matches) {
    const std::string failed = (fs::path(::testing::TempDir()) / path.filename()).string();
    cairo_surface_write_to_png(drawn, failed.c_str());
    ADD_FAILURE() << "drawn picture left at " << failed;
  }
}

}  // namespace orvane::testsupport
