// The whole browser login as a user goes through it, with a fake browser on
// PATH (a script that answers the authorize URL the way the service would,
// by sending the callback to the loopback listener) and a fake token
// endpoint that checks the PKCE pair; and the values and failures of the
// login job around it.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "login_service.h"
#include "login_sockets.h"
#include "plugins/modeler/shared_state.h"
#include "plugins/modeler/tone3000/browser_login.h"
#include "plugins/modeler/tone3000/loopback.h"

namespace orvane::modeler::tone3000 {
namespace {

using namespace std::chrono_literals;

// Base64url without padding of the SHA-256 of the text, computed here from
// OpenSSL's primitives as the service would.
std::string s256(const std::string& text) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, 32);
  std::string out(reinterpret_cast<char*>(b64));
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  out.erase(std::remove(out.begin(), out.end(), '='), out.end());
  return out;
}

std::string query_value(const std::string& url, const std::string& name) {
  for (const char* sep : {"?", "&"}) {
    const std::size_t at = url.find(sep + name + "=");
    if (at == std::string::npos) continue;
    const std::size_t start = at + name.size() + 2;
    return url.substr(start, url.find('&', start) - start);
  }
  return {};
}

// The port of the encoded redirect URI in an authorize URL.
std::string redirect_port(const std::string& url) {
  const std::string uri = query_value(url, "redirect_uri");
  const std::string prefix = "http%3A%2F%2Flocalhost%3A";
  if (uri.rfind(prefix, 0) != 0 || !uri.ends_with("%2F")) return {};
  return uri.substr(prefix.size(), uri.size() - prefix.size() - 3);
}

bool all_of_alphabet(const std::string& text, std::size_t length, std::string_view extra = "") {
  return text.size() == length && std::all_of(text.begin(), text.end(), [&](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || extra.find(c) != std::string_view::npos;
         });
}

class BrowserLoginTest : public LoginServiceTest {
 protected:
  void SetUp() override {
    LoginServiceTest::SetUp();
    bin_ = dir_ / "bin";
    out_ = dir_ / "browser";
    std::filesystem::create_directories(bin_);
    std::filesystem::create_directories(out_);
    ::setenv("PATH", bin_.c_str(), 1);
  }

  static std::string read(const std::filesystem::path& p) { return file_text(p); }

  // A browser launcher that records the URL and the descriptors it was
  // started with and, like the service after the user agrees, sends
  // `query` and this attempt's state to the redirect URI. On the way it opens
  // a second connection first and sends its request line only later, and
  // a stray callback of another login arrives in between.
  void install_browser(const std::string& program, const std::string& query) {
    const std::filesystem::path script = bin_ / program;
    std::ofstream(script) << "#!/bin/bash\n"
                             "out='"
                          << out_.string()
                          << "'\n"
                             "printf '%s' \"$1\" > \"$out/url.tmp\" && /bin/mv \"$out/url.tmp\" \"$out/url\"\n"
                             "/bin/ls -l /proc/$$/fd > \"$out/fds\" 2>&1\n"
                             "state=$(printf '%s' \"$1\" | /bin/sed -n 's/.*[?&]state=\\([^&]*\\).*/\\1/p')\n"
                             "port=$(printf '%s' \"$1\" | /bin/sed -n "
                             "'s/.*redirect_uri=http%3A%2F%2Flocalhost%3A\\([0-9]*\\)%2F.*/\\1/p')\n"
                             "[ -n \"$port\" ] || exit 0\n"
                             "(\n"
                             "  exec 3<>/dev/tcp/127.0.0.1/$port\n"
                             "  printf 'GET /?"
                          << query
                          << "' >&3\n"
                             "  exec 4<>/dev/tcp/127.0.0.1/$port\n"
                             "  printf 'GET /?code=x&state=y HTTP/1.1\\r\\n\\r\\n' >&4\n"
                             "  /bin/cat <&4 > \"$out/stray_reply\"\n"
                             "  /bin/sleep 0.3\n"
                             "  printf '&state=%s HTTP/1.1\\r\\nHost: localhost\\r\\n\\r\\n' \"$state\" >&3\n"
                             "  /bin/cat <&3 > \"$out/callback_reply\"\n"
                             "  /bin/touch \"$out/done\"\n"
                             ") </dev/null >/dev/null 2>&1 &\n";
    std::filesystem::permissions(script, std::filesystem::perms(0755));
  }

  // The launcher's own work goes on after it exits; this waits for its end.
  bool browser_done() const {
    for (int i = 0; i < 500 && !std::filesystem::exists(out_ / "done"); ++i) std::this_thread::sleep_for(20ms);
    return std::filesystem::exists(out_ / "done");
  }

  // The URL the launcher was started with, once it has written it.
  std::string browser_url() const {
    for (int i = 0; i < 500 && read(out_ / "url").empty(); ++i) std::this_thread::sleep_for(20ms);
    return read(out_ / "url");
  }

  std::filesystem::path bin_, out_;
  LoginPortsLock ports_lock_;
};

TEST_F(BrowserLoginTest, FullLoginStoresTheTokensPrivatelyAndTracesNoSecret) {
  install_browser("xdg-open", "code=the-code");
  ::setenv("TONE3000_OAUTH_BASE_URL", (base() + "//").c_str(), 1);
  answer_with([this](const Form& f) {
    const std::string url = read(out_ / "url");
    const bool pkce_pair =
        f.count("code_verifier") && s256(f.at("code_verifier")) == query_value(url, "code_challenge");
    const bool ok = pkce_pair && f.at("grant_type") == "authorization_code" && f.at("code") == "the-code" &&
                    f.at("client_id") == "my client" &&
                    f.at("redirect_uri") == "http://localhost:" + redirect_port(url) + "/";
    return ok ? token_reply(R"({"access_token":"AT-secret","refresh_token":"RT-secret","expires_in":3600})")
              : refusal("checks failed");
  });
  auto shared = modeler_new_shared_state();
  shared->status_text.set("an earlier failure");

  oauth_login_job("  my client ", shared);

  EXPECT_EQ(shared->status_text.get(), std::nullopt);
  ASSERT_TRUE(browser_done());
  const std::string url = read(out_ / "url");
  const std::string state = query_value(url, "state");
  const std::string port = redirect_port(url);
  const std::string challenge = query_value(url, "code_challenge");
  EXPECT_EQ(url, base() + "/api/v1/oauth/authorize?client_id=my%20client&redirect_uri=http%3A%2F%2Flocalhost%3A" +
                     port + "%2F&response_type=code&code_challenge=" + challenge +
                     "&code_challenge_method=S256&state=" + state);
  EXPECT_GE(port, "8765");
  EXPECT_LE(port, "8769");
  EXPECT_TRUE(all_of_alphabet(challenge, 43, "-_")) << challenge;
  EXPECT_TRUE(all_of_alphabet(state, 32)) << state;
  EXPECT_EQ(read(out_ / "stray_reply"), std::string(kNotFoundReply));
  EXPECT_EQ(read(out_ / "callback_reply"), std::string(kCompletionReply));
  // The browser inherited none of the listener's sockets.
  EXPECT_EQ(read(out_ / "fds").find("socket:"), std::string::npos) << read(out_ / "fds");

  const std::vector<Form> forms = token_forms();
  ASSERT_EQ(forms.size(), 1u);
  const std::string verifier = forms[0].at("code_verifier");
  EXPECT_TRUE(all_of_alphabet(verifier, 64)) << verifier;

  OAuthSession s = stored();
  EXPECT_EQ(s.client_id, "my client");
  EXPECT_EQ(s.redirect_uri, "http://localhost:" + port + "/");
  EXPECT_EQ(s.access_token, "AT-secret");
  EXPECT_EQ(s.refresh_token, "RT-secret");
  ASSERT_TRUE(s.expires_at_unix);
  EXPECT_GT(*s.expires_at_unix, now_unix_secs() + 3000);
  EXPECT_EQ(s.pkce_verifier, std::nullopt);
  EXPECT_EQ(s.pkce_state, std::nullopt);
  struct stat st {};
  ASSERT_EQ(::stat(session_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(config().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string log = debug_log();
  EXPECT_NE(log.find("oauth start  port=" + port), std::string::npos) << log;
  EXPECT_NE(log.find("browser opened"), std::string::npos) << log;
  EXPECT_NE(log.find("saving session"), std::string::npos) << log;
  for (const std::string& secret :
       {state, verifier, std::string("the-code"), std::string("AT-secret"), std::string("RT-secret")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
  EXPECT_TRUE(has_access_token());
}

TEST_F(BrowserLoginTest, RefusedConsentEndsTheLoginWithTheServicesError) {
  install_browser("xdg-open", "error=access_denied");
  auto shared = modeler_new_shared_state();
  oauth_login_job("my-client", shared);
  EXPECT_EQ(shared->status_text.get(), "Tone3000 OAuth error: access_denied");
  ASSERT_TRUE(browser_done());
  EXPECT_TRUE(token_forms().empty());
  // The attempt stays stored; no token.
  OAuthSession s = stored();
  EXPECT_EQ(s.pkce_state, query_value(read(out_ / "url"), "state"));
  EXPECT_TRUE(s.pkce_verifier);
  EXPECT_EQ(s.access_token, "");
}

TEST_F(BrowserLoginTest, LaterCandidatesAreTriedAndEachFailureIsNamed) {
  install_browser("firefox", "code=c");
  // A launcher that exists but cannot be run is passed over like a missing one.
  std::ofstream(bin_ / "gio") << "#!/bin/sh\n";
  std::filesystem::permissions(bin_ / "gio", std::filesystem::perms(0644));
  ASSERT_TRUE(open_in_browser("https://example.test/x"));
  EXPECT_EQ(browser_url(), "https://example.test/x");

  std::filesystem::remove(bin_ / "firefox");
  Result<void> none = open_in_browser("https://example.test/x");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "Failed to launch browser automatically. Tried xdg-open/gio/open/firefox. Details: "
            "xdg-open start failed: No such file or directory (os error 2) | "
            "gio start failed: Permission denied (os error 13) | "
            "open start failed: No such file or directory (os error 2) | "
            "firefox start failed: No such file or directory (os error 2)");
}

TEST_F(BrowserLoginTest, LoginWithoutABrowserFailsAfterStoringTheAttempt) {
  auto shared = modeler_new_shared_state();
  oauth_login_job("my-client", shared);
  const std::optional<std::string> text = shared->status_text.get();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("Failed to launch browser automatically. Tried xdg-open/gio/open/firefox. Details: ", 0), 0u)
      << *text;
  OAuthSession s = stored();
  EXPECT_EQ(s.client_id, "my-client");
  EXPECT_TRUE(all_of_alphabet(s.pkce_verifier.value_or(""), 64));
  EXPECT_TRUE(all_of_alphabet(s.pkce_state.value_or(""), 32));
  // The listener is closed again: its port can be had.
  Result<CallbackListeners> again = open_callback_listeners();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ("http://localhost:" + std::to_string(again->port()) + "/", s.redirect_uri);
}

TEST_F(BrowserLoginTest, BlankClientIdFailsBeforeAnythingIsOpenedOrWritten) {
  install_browser("xdg-open", "code=c");
  auto shared = modeler_new_shared_state();
  oauth_login_job(" \t ", shared);
  EXPECT_EQ(shared->status_text.get(), "Tone3000 OAuth client_id is empty");
  EXPECT_FALSE(std::filesystem::exists(session_file()));
  EXPECT_FALSE(std::filesystem::exists(out_ / "url"));
}

TEST_F(BrowserLoginTest, SettingsPageJobReportsOnlyFailures) {
  auto shared = modeler_new_shared_state();
  open_settings_page_job(shared);
  ASSERT_TRUE(shared->status_text.get());
  EXPECT_EQ(shared->status_text.get()->rfind("Failed to launch browser automatically.", 0), 0u);

  install_browser("xdg-open", "");
  shared->status_text.set("earlier");
  open_settings_page_job(shared);
  EXPECT_EQ(shared->status_text.get(), "earlier");
  EXPECT_EQ(browser_url(), "https://www.tone3000.com/settings");
}

TEST(PkceValues, ChallengeOfTheKnownVerifier) {
  // The example pair of the PKCE standard (RFC 7636, appendix B).
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Every character of the alphabet is about equally likely: a generator that
// folded the 64 six-bit values onto 62 would draw two of them twice as often.
TEST(PkceValues, RandomTextDrawsEveryCharacterEvenly) {
  std::map<char, int> counts;
  for (const char c : random_alphanumeric(62000)) ++counts[c];
  ASSERT_EQ(counts.size(), 62u);
  for (const auto& [c, n] : counts) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    EXPECT_GT(n, 800) << c;
    EXPECT_LT(n, 1250) << c;
  }
  EXPECT_NE(random_alphanumeric(32), random_alphanumeric(32));
}

}  // namespace
}  // namespace orvane::modeler::tone3000
