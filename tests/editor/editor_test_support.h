// What the dynamics editors' tests share: a host that counts what the
// notifier tells it, the parameter flush as the host hears it, a headless
// tree of one element with pointer events, and the comparison of a render
// with its reviewed picture.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clap/clap.h"
#include "common/framework/params_ext.h"
#include "common/framework/value_text.h"
#include "host/event_queues.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"

#ifndef ORVANE_GOLDEN_DIR
#error "ORVANE_GOLDEN_DIR must name the directory of the pictures"
#endif

namespace orvane::testsupport {

// A host that counts port rescans and dirty marks.
struct CountingHost {
  int rescans = 0;
  int dirty = 0;
  clap_host_t host{};
  clap_host_audio_ports_t ports{};
  clap_host_state_t state{};

  CountingHost() {
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "counting";
    host.vendor = "test";
    host.url = "";
    host.version = "1";
    host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
      auto* self = static_cast<CountingHost*>(h->host_data);
      if (std::string_view(id) == CLAP_EXT_AUDIO_PORTS) return &self->ports;
      if (std::string_view(id) == CLAP_EXT_STATE) return &self->state;
      return nullptr;
    };
    host.request_restart = [](const clap_host_t*) {};
    host.request_process = [](const clap_host_t*) {};
    host.request_callback = [](const clap_host_t*) {};
    ports.is_rescan_flag_supported = [](const clap_host_t*, uint32_t) { return true; };
    ports.rescan = [](const clap_host_t* h, uint32_t) { ++static_cast<CountingHost*>(h->host_data)->rescans; };
    state.mark_dirty = [](const clap_host_t* h) { ++static_cast<CountingHost*>(h->host_data)->dirty; };
  }
};

// What a parameter flush would send now, as "b7 v7=3.74 e7".
inline std::string drain(ParamStore& store) {
  testhost::OutputQueue out;
  push_pending_param_events(store, clap::OutputEvents(out.clap()));
  std::string trace;
  for (size_t i = 0; i < out.size(); ++i) {
    if (!trace.empty()) trace += ' ';
    const clap_event_header_t& h = out.header(i);
    if (h.type == CLAP_EVENT_PARAM_GESTURE_BEGIN) trace += "b" + std::to_string(out.gesture(i)->param_id);
    if (h.type == CLAP_EVENT_PARAM_GESTURE_END) trace += "e" + std::to_string(out.gesture(i)->param_id);
    if (h.type == CLAP_EVENT_PARAM_VALUE)
      trace += "v" + std::to_string(out.param_value(i)->param_id) + "=" + format_number(out.param_value(i)->value, 2);
  }
  return trace;
}

// The tree's pixels at `scale`, as an image surface the caller destroys.
template <typename M>
cairo_surface_t* render(ui::UiTree<M>& tree, ui::Renderer& renderer, ui::Size size, float scale) {
  ui::CpuSurface surface;
  ui::CpuCompositor compositor;
  const ui::Viewport viewport{static_cast<uint32_t>(size.width * scale), static_cast<uint32_t>(size.height * scale),
                              scale};
  EXPECT_EQ(surface.configure(viewport.physical_width, viewport.physical_height), ui::PresentOutcome::Presented);
  renderer.set_default_text_size(16);
  const ui::Theme theme = ui::Theme::editor();
  tree.draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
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

// Compares a render with the picture `name` (channels within 2/255 on 99.5 %
// of the pixels); with ORVANE_UPDATE_GOLDENS set it writes the picture
// instead. Takes the surface.
inline void expect_picture(cairo_surface_t* drawn, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path path = fs::path(ORVANE_GOLDEN_DIR) / (name + ".png");
  if (std::getenv("ORVANE_UPDATE_GOLDENS") != nullptr) {
    EXPECT_EQ(cairo_surface_write_to_png(drawn, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(drawn);
    return;
  }
  cairo_surface_t* want = cairo_image_surface_create_from_png(path.c_str());
  EXPECT_EQ(cairo_surface_status(want), CAIRO_STATUS_SUCCESS) << path;
  const int width = cairo_image_surface_get_width(drawn), height = cairo_image_surface_get_height(drawn);
  if (cairo_surface_status(want) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(want) == width &&
      cairo_image_surface_get_height(want) == height) {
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
    if (off <= total / 200) {
      cairo_surface_destroy(want);
      cairo_surface_destroy(drawn);
      return;
    }
  } else {
    ADD_FAILURE() << "no picture of this size at " << path;
  }
  const std::string failed = (fs::path(::testing::TempDir()) / path.filename()).string();
  cairo_surface_write_to_png(drawn, failed.c_str());
  ADD_FAILURE() << "drawn picture left at " << failed;
  cairo_surface_destroy(want);
  cairo_surface_destroy(drawn);
}

// With ORVANE_DUMP_RENDERS naming a directory, a render is also written
// there for the engineer to look at.
inline void dump_if_asked(cairo_surface_t* surface, const std::string& name) {
  if (const char* dir = std::getenv("ORVANE_DUMP_RENDERS"))
    cairo_surface_write_to_png(surface, (std::filesystem::path(dir) / (name + ".png")).c_str());
}

// One element in a headless tree of a fixed size; pointer events go through
// the tree and the messages they publish are returned.
template <typename M>
struct Headless {
  ui::Size size;
  ui::Renderer renderer;
  ui::Clipboard clipboard;
  std::optional<ui::UiTree<M>> tree;

  explicit Headless(ui::Size s) : size(s) {}
  void build(ui::Element<M> root) {
    ui::UiCache cache = tree ? std::move(*tree).into_cache() : ui::UiCache{};
    tree.emplace(ui::UiTree<M>::build(std::move(root), size, std::move(cache), renderer));
  }
  std::vector<M> send(ui::Event e, float x, float y) {
    std::vector<M> out;
    std::vector<ui::Status> statuses;
    tree->update(std::span<const ui::Event>(&e, 1), ui::Cursor::available({x, y}), renderer, clipboard, out, statuses);
    return out;
  }
  cairo_surface_t* draw(float scale) { return render(*tree, renderer, size, scale); }
};

}  // namespace orvane::testsupport
