// A host that counts what a plug-in's notifier tells it: port rescans (and
// their flags), restart requests and dirty marks.
#pragma once

#include <cstdint>
#include <string_view>

#include "clap/clap.h"

namespace orvane::testsupport {

struct CountingHost {
  int rescans = 0;
  uint32_t rescan_flags = 0;
  int restarts = 0;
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
    host.request_restart = [](const clap_host_t* h) { ++static_cast<CountingHost*>(h->host_data)->restarts; };
    host.request_process = [](const clap_host_t*) {};
    host.request_callback = [](const clap_host_t*) {};
    ports.is_rescan_flag_supported = [](const clap_host_t*, uint32_t) { return true; };
    ports.rescan = [](const clap_host_t* h, uint32_t flags) {
      auto* self = static_cast<CountingHost*>(h->host_data);
      ++self->rescans;
      self->rescan_flags |= flags;
    };
    state.mark_dirty = [](const clap_host_t* h) { ++static_cast<CountingHost*>(h->host_data)->dirty; };
  }
};

}  // namespace orvane::testsupport
