// What the dynamics editors' tests share: a host that counts what the
// notifier tells it, and a headless window of one element (headless_window.h;
// the parameter flush as the host hears it in headless_editor.h).
#pragma once

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "clap/clap.h"
#include "headless_editor.h"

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
