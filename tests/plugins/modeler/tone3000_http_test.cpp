// The model service client's HTTP exchanges against a fake service on
// 127.0.0.1: where the credential goes, redirects, failure texts, caps and
// stalls, the token request, and the debug log.
#include <sys/stat.h>

#include "plugins/modeler/tone3000_fixture.h"

namespace orvane::modeler::tone3000 {
namespace {

using HttpTest = FakeServiceTest;

// Stalled replies fail within a second instead of the full minute.
const GetLimits kQuickStall{.stall_seconds = 1};

struct CredentialCase {
  const char* name;
  // Routes: path -> redirect target ("" answers 200 "ok"); {base} and
  // {other} stand for the two origins.
  std::vector<std::pair<std::string, std::string>> routes;
  std::string start;  // the address fetched
  // Per request reaching the server, in order: whether it carried the
  // credential.
  std::vector<bool> credential_sent;
};

std::string expand(std::string text, const std::string& base, const std::string& other) {
  for (auto [from, to] : {std::pair<std::string, std::string>{"{base}", base}, {"{other}", other}}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from))
      text.replace(at, from.size(), to);
  }
  return text;
}

TEST_F(HttpTest, CredentialGoesOnlyToTheServiceOriginAndIsDroppedOnceAHopLeavesIt) {
  const std::vector<CredentialCase> cases = {
      {"service address", {{"/a", ""}}, "{base}/a", {true}},
      {"address from a reply on another origin", {{"/a", ""}}, "{other}/a", {false}},
      {"redirect to another origin", {{"/r", "{other}/a"}, {"/a", ""}}, "{base}/r", {true, false}},
      {"redirect away and back",
       {{"/r", "{other}/r2"}, {"/r2", "{base}/a"}, {"/a", ""}},
       "{base}/r",
       {true, false, false}},
      {"relative redirect on the service", {{"/r", "/a"}, {"/a", ""}}, "{base}/r", {true, true}},
  };
  for (const CredentialCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = std::make_unique<test::TlsServer>(dir_);
    ::setenv("ORVANE_CA_FILE", server_->ca_file().c_str(), 1);
    ::setenv("TONE3000_API_BASE_URL", base().c_str(), 1);
    ::setenv("TONE3000_OAUTH_BASE_URL", base().c_str(), 1);
    for (const auto& [path, target] : c.routes) {
      test::TlsRoute route;
      if (target.empty()) {
        route.body = "ok";
      } else {
        route.location = expand(target, base(), other_origin());
      }
      server_->set_route(path, route);
    }
    Result<std::vector<uint8_t>> got = authenticated_get(expand(c.start, base(), other_origin()), "tok en");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(text_of(*got), "ok");
    const std::vector<test::TlsRequest> seen = server_->requests();
    ASSERT_EQ(seen.size(), c.credential_sent.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(seen[i].target);
      EXPECT_EQ(seen[i].header("User-Agent"), "orvane-modeler/0.1");
      if (c.credential_sent[i]) {
        EXPECT_EQ(seen[i].header("Authorization"), "Bearer tok en");
        EXPECT_EQ(seen[i].header("X-API-Key"), "tok en");
      } else {
        EXPECT_EQ(seen[i].header("Authorization"), std::nullopt);
        EXPECT_EQ(seen[i].header("X-API-Key"), std::nullopt);
      }
    }
  }
}

TEST_F(HttpTest, AnonymousRequestSendsNoCredentialHeaders) {
  server_->set_route("/a", {.body = ""});
  Result<std::vector<uint8_t>> got = authenticated_get(base() + "/a", std::nullopt);
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->empty());
  const std::vector<test::TlsRequest> seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(seen[0].header("X-API-Key"), std::nullopt);
}

TEST_F(HttpTest, FailuresNameTheAddressGivenAndTheCause) {
  server_->set_route("/missing", {.status = 404, .body = "no"});
  server_->set_route("/busy", {.status = 429});
  server_->set_route("/to-http", {.location = "http://localhost:1/a"});
  server_->set_route("/loop", {.location = "/loop"});
  server_->set_route("/huge", {.body = "x", .declared_length = (16u << 20) + 1});
  server_->set_route("/stall", {.body = "abcdef", .stall_after = 3});
  server_->set_route("/head-only", {.body = "abc", .stall_after = 0});
  // Five bytes a second: a model file that would take days, a reply of 100
  // bytes that would take 20 s.
  server_->set_route("/drip", {.body = std::string(1 << 20, 'x'), .drip_interval = std::chrono::milliseconds(200)});
  server_->set_route("/drip-small", {.body = std::string(100, 'x'), .drip_interval = std::chrono::milliseconds(200)});
  const std::string b = base();
  struct Case {
    std::string path;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"/missing", "Tone3000 request failed for '" + b + "/missing': status code 404"},
      {"/busy", "Tone3000 rate limit hit"},
      {"/to-http",
       "Tone3000 request failed for '" + b + "/to-http': redirect from https to http refused ('http://localhost:1/a')"},
      {"/loop", "Tone3000 request failed for '" + b + "/loop': too many redirects (more than 10)"},
      {"/huge", "Failed to read Tone3000 response body from '" + b + "/huge': body larger than 16777216 bytes"},
      {"/stall", "Failed to read Tone3000 response body from '" + b + "/stall': "},
      {"/head-only", "Failed to read Tone3000 response body from '" + b + "/head-only': "},
      {"/drip",
       "Failed to read Tone3000 response body from '" + b + "/drip': no progress: less than 64 KiB arrived in 1 s"},
      {"/drip-small", "Failed to read Tone3000 response body from '" + b +
                          "/drip-small': no progress: less than 64 KiB arrived in 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    Result<std::vector<uint8_t>> got = authenticated_get(b + c.path, "t", kQuickStall);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().substr(0, c.failure.size()), c.failure);
    // Every failure, the dripping ones included, within a few stall periods.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  // Only the rate limit leaves a trace, naming the address.
  EXPECT_NE(debug_log().find("  RATE LIMIT on " + b + "/busy\n"), std::string::npos) << debug_log();
  EXPECT_EQ(debug_log().find("/missing"), std::string::npos);
}

TEST_F(HttpTest, CapGivenByTheCallerEndsAStreamedBodyWithoutLength) {
  server_->set_route("/stream", {.body = std::string(5000, 'x'), .omit_length = true});
  Result<std::vector<uint8_t>> got =
      authenticated_get(base() + "/stream", std::nullopt, GetLimits{.max_body_bytes = 4096});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "Failed to read Tone3000 response body from '" + base() + "/stream': body larger than 4096 bytes");
}

TEST_F(HttpTest, CredentialWithAControlCharacterSendsNothing) {
  server_->set_route("/a", {.body = "ok"});
  Result<std::vector<uint8_t>> got = authenticated_get(base() + "/a", std::string("t\r\nX-Evil: 1"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Tone3000 request failed for '" + base() + "/a': invalid HTTP header value");
  EXPECT_EQ(server_->request_count(), 0);
  EXPECT_TRUE(authenticated_get(base() + "/a", std::string("t\tab")));
}

TEST_F(HttpTest, TokenRequestPostsTheEncodedFormWithoutCredentialAndReadsTheReply) {
  server_->set_route(
      "/api/v1/oauth/token",
      {.body = R"({"token_type":"Bearer","access_token":"A","scope":"x","refresh_token":"R","expires_in":3600})"});
  Result<OAuthTokenResponse> got =
      request_oauth_token({{"grant_type", "refresh_token"}, {"client_id", "my app/1"}, {"x", "é*~!"}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->access_token, "A");
  EXPECT_EQ(got->refresh_token, "R");
  EXPECT_EQ(got->expires_in, 3600u);
  const std::vector<test::TlsRequest> seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  const test::TlsRequest& r = seen[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.body, "grant_type=refresh_token&client_id=my+app%2F1&x=%C3%A9*~!");
  EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.header("User-Agent"), "orvane-modeler/0.1");
  EXPECT_EQ(r.header("Authorization"), std::nullopt);
}

TEST_F(HttpTest, TokenRequestFailureTexts) {
  const std::string endpoint = base() + "/api/v1/oauth/token";
  struct Case {
    const char* name;
    test::TlsRoute route;
    std::string failure;  // prefix
  };
  const std::vector<Case> cases = {
      {"refused grant",
       {.status = 400, .body = "{\"error\":\"invalid_grant\",\n\"error_description\":\"Code expired\"}"},
       "Tone3000 OAuth request failed for '" + endpoint +
           "': status code 400: {\"error\":\"invalid_grant\", \"error_description\":\"Code expired\"}"},
      {"rate limit", {.status = 429}, "Tone3000 rate limit hit"},
      {"no access token",
       {.body = R"({"refresh_token":"R"})"},
       "Tone3000 OAuth response is not valid JSON: missing field `access_token`"},
      {"empty reply", {.body = ""}, "Tone3000 OAuth response is not valid JSON: "},
      {"array of two",
       {.body = R"(["A","R"])"},
       "Tone3000 OAuth response is not valid JSON: invalid length 2, expected struct OAuthTokenResponse with 3 "
       "elements"},
      {"stalled reply",
       {.body = "{}", .stall_after = 0},
       "Failed to read Tone3000 OAuth response body from '" + endpoint + "': "},
      {"redirect off the service",
       {.location = other_origin() + "/api/v1/oauth/token"},
       "Tone3000 OAuth request failed for '" + endpoint + "': redirect to '" + other_origin() +
           "/api/v1/oauth/token' outside the service not followed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->set_route("/api/v1/oauth/token", c.route);
    Result<OAuthTokenResponse> got =
        request_oauth_token({{"grant_type", "authorization_code"}, {"code", "c"}}, kQuickStall);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().substr(0, c.failure.size()), c.failure);
  }
  EXPECT_NE(debug_log().find("RATE LIMIT on " + endpoint), std::string::npos);
  // The form (which holds the code) never went to the other origin.
  for (const test::TlsRequest& r : server_->requests()) EXPECT_EQ(r.target, "/api/v1/oauth/token");
}

TEST(TokenReply, AcceptsBothFormsAndNullOptionals) {
  Result<OAuthTokenResponse> array = parse_token_response(R"(["A", null, 5])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->access_token, "A");
  EXPECT_EQ(array->refresh_token, std::nullopt);
  EXPECT_EQ(array->expires_in, 5u);
  Result<OAuthTokenResponse> nulls = parse_token_response(R"( {"access_token":"A","refresh_token":null} )");
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_EQ(nulls->expires_in, std::nullopt);
  EXPECT_FALSE(parse_token_response(R"({"access_token":"A","access_token":"B"})"));
  EXPECT_FALSE(parse_token_response(R"({"access_token":"A"} x)"));
}

TEST_F(HttpTest, TokenEndpointHasOneSlashBeforeApi) {
  ::setenv("TONE3000_OAUTH_BASE_URL", "https://svc.example//", 1);
  EXPECT_EQ(token_endpoint_url(), "https://svc.example/api/v1/oauth/token");
}

TEST_F(HttpTest, DebugLogIsPrivateMasksSecretsAndKeepsEarlierLines) {
  oauth_debug_log("first");
  oauth_debug_log("callback GET /?code=abc123&state=xyz789 HTTP/1.1");
  oauth_debug_log(R"(reply {"access_token": "AT", "refresh_token":"RT", "status code": 400})");
  const std::string log = debug_log();
  for (const char* secret : {"abc123", "xyz789", "AT\"", "RT"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  EXPECT_NE(log.find("  first\n"), std::string::npos);
  EXPECT_NE(log.find("  callback GET /?code=***&state=*** HTTP/1.1\n"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("access_token": "***", "refresh_token":"***", "status code": 400)"), std::string::npos) << log;
  // Each line: seconds, two spaces, the message.
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(log[0])));
  struct stat file {
  }, dir{};
  const std::filesystem::path path = dir_ / "home" / ".config" / "orvane-modeler" / "oauth-debug.log";
  ASSERT_EQ(::stat(path.c_str(), &file), 0);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &dir), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
}

TEST_F(HttpTest, DebugLogRotatesPastAboutOneMebibyte) {
  const std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 17; ++i) oauth_debug_log(chunk);
  oauth_debug_log("after");
  const std::filesystem::path path = dir_ / "home" / ".config" / "orvane-modeler" / "oauth-debug.log";
  EXPECT_LT(std::filesystem::file_size(path), 1u << 20);
  EXPECT_TRUE(std::filesystem::exists(path.string() + ".1"));
  EXPECT_NE(debug_log().find("  after\n"), std::string::npos);
}

// A login writes its trace only when the user asked for it.
TEST_F(HttpTest, DebugLogIsWrittenOnlyWhenTurnedOn) {
  struct Case {
    const char* value;  // null: unset
    bool written;
  };
  const Case cases[] = {{nullptr, false}, {"0", false}, {"yes", false}, {"1 ", false},
                        {"", false},      {"1", true},  {"true", true}, {"True", true}};
  const std::filesystem::path path = dir_ / "home" / ".config" / "orvane-modeler" / "oauth-debug.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    std::filesystem::remove_all(dir_ / "home");
    if (c.value != nullptr) {
      ::setenv("ORVANE_MODELER_DEBUG_LOG", c.value, 1);
    } else {
      ::unsetenv("ORVANE_MODELER_DEBUG_LOG");
    }
    oauth_debug_log("callback GET /?code=abc123 HTTP/1.1");
    EXPECT_EQ(std::filesystem::exists(path), c.written);
    EXPECT_EQ(std::filesystem::exists(dir_ / "home"), c.written) << "the directory is made only for the trace";
  }
}

TEST_F(HttpTest, DebugLogWithoutHomeWritesNothing) {
  ::unsetenv("HOME");
  oauth_debug_log("nothing");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "home"));
}

}  // namespace
}  // namespace orvane::modeler::tone3000
