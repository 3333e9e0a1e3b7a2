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
#include "support/pictures.h"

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
  renderer.set_default_text_size(16);
  const ui::Theme theme = ui::Theme::editor();
  tree.draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
  return testsupport::present_picture(renderer, size, scale);
}

// Compares a render with the picture `name` (channels within 2/255 on 99.5 %
// of the pixels); with ORVANE_UPDATE_GOLDENS set it writes the picture
// instead. Takes the surface.
inline void expect_picture(cairo_surface_t* drawn, const std::string& name) {
  testsupport::expect_picture_matches(drawn, std::filesystem::path(ORVANE_GOLDEN_DIR) / (name + ".png"));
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
