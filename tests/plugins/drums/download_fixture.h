// A download test's world: a private cache directory as XDG_CACHE_HOME, a
// loopback HTTPS server that serves the catalogue's VUV archive, and
// download settings that trust the server and give up on a stall or a
// server that drips within a second.
#pragma once

#include <stdlib.h>

#include <memory>

#include "plugins/drums/download.h"
#include "support/tls_server.h"
#include "zip_fixture.h"

namespace orvane::drums::testing {

inline constexpr const char* kVuvArchive = "/kits/VUVKit/VUVKit2_1.zip";

struct DownloadWorld {
  DownloadWorld() : server(std::make_unique<test::TlsServer>(certs.path())) {
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    settings.base_url = server->base_url();
    settings.https.ca_file = server->ca_file().string();
    settings.https.connect_timeout_s = 5;
    settings.https.low_speed_time_s = 1;
    settings.https.progress_window_s = 1;
    server->set_route(kVuvArchive, {.body = vuv_kit_zip()});
  }
  fs::path kits() const { return cache.path() / "drums"; }

  // The outcome of one download run to its end on this thread.
  DownloadOutcome run(const std::string& kit, const std::string& variation) {
    auto progress = std::make_shared<DownloadProgress>(0);
    auto slot = std::make_shared<DownloadSlot>();
    download_kit_job(kit, variation, progress, slot, settings);
    return slot->take().value_or(DownloadOutcome{false, "no outcome"});
  }

  TempDir cache;
  TempDir certs;
  std::unique_ptr<test::TlsServer> server;
  DownloadSettings settings;
};

}  // namespace orvane::drums::testing
