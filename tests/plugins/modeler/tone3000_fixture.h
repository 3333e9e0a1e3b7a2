// A fake model service for the client's tests: a loopback HTTPS server whose
// certificate the client trusts through ORVANE_CA_FILE, the service's base
// addresses pointed at it, and HOME and XDG_CACHE_HOME in a scratch directory
// (the debug log, turned on, and the download cache land there), and no proxy. Under ctest
// each test runs in a process of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "plugins/modeler/tone3000/http.h"
#include "support/tls_server.h"

namespace orvane::modeler::tone3000 {

// Points the client at `server`: its certificate trusted, the service's
// base addresses at it, HOME and XDG_CACHE_HOME under `dir`, and no token,
// key, endpoint template or proxy from the environment.
inline void use_fake_service(const test::TlsServer& server, const std::filesystem::path& dir) {
  ::setenv("ORVANE_CA_FILE", server.ca_file().c_str(), 1);
  ::setenv("TONE3000_API_BASE_URL", server.base_url().c_str(), 1);
  ::setenv("TONE3000_OAUTH_BASE_URL", server.base_url().c_str(), 1);
  ::setenv("HOME", (dir / "home").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  ::setenv("ORVANE_MODELER_DEBUG_LOG", "1", 1);
  for (const char* name : {"TONE3000_ACCESS_TOKEN", "TONE3000_API_KEY", "TONE3000_NAM_SEARCH_ENDPOINT_TEMPLATE",
                           "TONE3000_IR_SEARCH_ENDPOINT_TEMPLATE", "TONE3000_NAM_DOWNLOAD_ENDPOINT_TEMPLATE",
                           "TONE3000_IR_DOWNLOAD_ENDPOINT_TEMPLATE", "TONE3000_CREATED_ENDPOINT_TEMPLATE", "ALL_PROXY",
                           "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
    ::unsetenv(name);
}

class FakeServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tone3000-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    server_ = std::make_unique<test::TlsServer>(dir_);
    use_fake_service(*server_, dir_);
  }
  void TearDown() override {
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  // "https://localhost:{port}": the service's own origin.
  std::string base() const { return server_->base_url(); }
  // The same server under another origin (the certificate covers both).
  std::string other_origin() const {
    const std::string b = base();
    return "https://127.0.0.1" + b.substr(b.rfind(':'));
  }

  std::string debug_log() const {
    std::ifstream in(dir_ / "home" / ".config" / "orvane-modeler" / "oauth-debug.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

  std::filesystem::path dir_;
  std::unique_ptr<test::TlsServer> server_;
};

}  // namespace orvane::modeler::tone3000
