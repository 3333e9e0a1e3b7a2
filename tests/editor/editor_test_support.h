// What the dynamics editors' tests share: a host that counts what the
// notifier tells it (counting_host.h), and a headless window of one element
// (headless_window.h; the parameter flush as the host hears it in
// param_flush.h).
#pragma once

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "counting_host.h"
#include "headless_editor.h"

namespace orvane::testsupport {

// Compares a render with the picture `name` (headless_window.h) and takes
// the surface.
inline void expect_picture(cairo_surface_t* drawn, const std::string& name) {
  expect_golden(drawn, name);
  cairo_surface_destroy(drawn);
}

// With ORVANE_DUMP_RENDERS naming a directory, a render is also written
// there for the engineer to look at.
inline void dump_if_asked(cairo_surface_t* surface, const std::string& name) {
  if (const char* dir = std::getenv("ORVANE_DUMP_RENDERS"))
    cairo_surface_write_to_png(surface, (std::filesystem::path(dir) / (name + ".png")).c_str());
}

// One element in a headless window of a fixed size: pointer events go
// through the tree and the messages they publish are returned; draw(scale)
// gives its pixels.
template <typename M>
struct Headless : HeadlessWindow<M> {
  using HeadlessWindow<M>::HeadlessWindow;
  cairo_surface_t* draw(float scale) { return this->render(scale); }
};

}  // namespace orvane::testsupport
