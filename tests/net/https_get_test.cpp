#include "common/net/https_get.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/tls_server.h"

namespace orvane::net {
namespace {

class HttpsGetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/https-get-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    server_ = std::make_unique<test::TlsServer>(dir_);
    options_.ca_file = server_->ca_file().string();
    options_.connect_timeout_s = 5;
    options_.low_speed_time_s = 1;
  }
  void TearDown() override {
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  struct Outcome {
    Result<void> result;
    std::string body;
    std::vector<std::optional<uint64_t>> totals;
  };

  Outcome get(const std::string& url, const HttpsOptions& options, const CancelFlag* cancel = nullptr) {
    std::string body;
    std::vector<std::optional<uint64_t>> totals;
    Result<void> r = https_get(
        url, options,
        [&](std::span<const uint8_t> bytes) -> std::optional<std::string> {
          body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          return std::nullopt;
        },
        [&](uint64_t, std::optional<uint64_t> total) { totals.push_back(total); }, cancel);
    return {std::move(r), std::move(body), std::move(totals)};
  }

  std::filesystem::path dir_;
  std::unique_ptr<test::TlsServer> server_;
  HttpsOptions options_;
};

std::string payload(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) ^ (i >> 7));
  return s;
}

TEST_F(HttpsGetTest, DeliversTheWholeBodyWithOrWithoutADeclaredLengthAndThroughRedirects) {
  const std::string bytes = payload(300000);
  server_->set_route("/sized", {.body = bytes});
  server_->set_route("/unsized", {.body = bytes, .omit_length = true});
  server_->set_route("/moved", {.location = server_->base_url() + "/sized"});
  struct Case {
    const char* path;
    std::optional<uint64_t> total;
  };
  for (const Case& c : {Case{"/sized", bytes.size()}, Case{"/unsized", std::nullopt}, Case{"/moved", bytes.size()}}) {
    SCOPED_TRACE(c.path);
    Outcome o = get(server_->base_url() + c.path, options_);
    ASSERT_TRUE(o.result.ok()) << o.result.error();
    EXPECT_EQ(o.body, bytes);
    ASSERT_FALSE(o.totals.empty());
    for (const auto& t : o.totals) EXPECT_EQ(t, c.total);
  }
}

TEST_F(HttpsGetTest, RefusesWhatItMustNotTrustOrKeep) {
  server_->set_route("/error", {.status = 404, .body = "<html>not here</html>"});
  server_->set_route("/to-plain", {.location = "http://localhost:1/x"});
  server_->set_route("/big", {.body = payload(5000)});
  server_->set_route("/big-unsized", {.body = payload(5000), .omit_length = true});
  HttpsOptions capped = options_;
  capped.max_body_bytes = 4096;
  HttpsOptions system_store = options_;
  system_store.ca_file.clear();
  struct Case {
    std::string url;
    const HttpsOptions* options;
    std::string error;  // empty: any failure
  };
  const std::string base = server_->base_url();
  const std::vector<Case> cases = {
      {base + "/error", &options_, "HTTP 404"},
      {"http://localhost:1/x", &options_, "not an https address: http://localhost:1/x"},
      {base + "/to-plain", &options_, ""},
      {base + "/big", &capped, "body larger than 4096 bytes"},
      {base + "/big-unsized", &capped, "body larger than 4096 bytes"},
      {base + "/big", &system_store, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Outcome o = get(c.url, *c.options);
    ASSERT_FALSE(o.result.ok());
    if (!c.error.empty()) {
      EXPECT_EQ(o.result.error(), c.error);
    }
    EXPECT_LE(o.body.size(), 4096u);
    EXPECT_EQ(o.body.find("not here"), std::string::npos);
  }
}

TEST_F(HttpsGetTest, AStalledTransferEndsByTheLowSpeedLimitOrByACancelFromAnotherThread) {
  server_->set_route("/stall", {.body = payload(10000), .stall_after = 100});
  Outcome slow = get(server_->base_url() + "/stall", options_);
  EXPECT_FALSE(slow.result.ok());

  HttpsOptions patient = options_;
  patient.low_speed_time_s = 600;
  CancelFlag cancel;
  std::thread canceller([&] {
    while (server_->request_count() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.cancel();
  });
  Outcome cancelled = get(server_->base_url() + "/stall", patient, &cancel);
  canceller.join();
  ASSERT_FALSE(cancelled.result.ok());
  EXPECT_EQ(cancelled.result.error(), "cancelled");
}

TEST_F(HttpsGetTest, ASinkErrorEndsTheTransferWithItsText) {
  server_->set_route("/file", {.body = payload(200000)});
  int calls = 0;
  Result<void> r = https_get(server_->base_url() + "/file", options_, [&](std::span<const uint8_t>) {
    ++calls;
    return std::optional<std::string>("disk full");
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "disk full");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace orvane::net
