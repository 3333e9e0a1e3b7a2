// What the login sends to the token endpoint and keeps of its replies: the
// refresh of a due token (once, however many resolutions ask at the same
// moment), the authorization-code exchange with its retries on the other
// spellings of the loopback host, and the completion of a browser callback.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "login_service.h"
#include "plugins/modeler/tone3000/callback.h"
#include "plugins/modeler/tone3000/exchange.h"
#include "plugins/modeler/tone3000/session.h"

namespace orvane::modeler::tone3000 {
namespace {

using namespace std::chrono_literals;

using TokenTest = LoginServiceTest;

OAuthSession due_session() {
  OAuthSession s;
  s.client_id = " my app ";
  s.redirect_uri = "http://localhost:8765/";
  s.access_token = "old";
  s.refresh_token = " r/1 ";
  s.expires_at_unix = now_unix_secs() + 30;
  return s;
}

// Every resolution that finds the token due at the same moment must not
// spend the refresh token again: one refresh, and all of them get its token.
TEST_F(TokenTest, ConcurrentResolutionsNearExpirySendOneRefresh) {
  store(due_session());
  answer_with([](const Form&) {
    // Keeps the refresh in flight while the other resolutions arrive.
    std::this_thread::sleep_for(300ms);
    return token_reply(R"({"access_token":"new","token_type":"Bearer","expires_in":3600})");
  });
  std::vector<std::optional<std::string>> got(8);
  std::vector<std::thread> threads;
  for (auto& slot : got) {
    threads.emplace_back([&slot] {
      Result<std::optional<std::string>> token = resolve_access_token();
      if (token) slot = token->value_or("none");
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& token : got) EXPECT_EQ(token, "new");
  const std::vector<Form> forms = token_forms();
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0], (Form{{"grant_type", "refresh_token"}, {"client_id", "my app"}, {"refresh_token", "r/1"}}));
  OAuthSession s = stored();
  EXPECT_EQ(s.access_token, "new");
  EXPECT_EQ(s.refresh_token, " r/1 ");
  ASSERT_TRUE(s.expires_at_unix);
  EXPECT_GE(*s.expires_at_unix, now_unix_secs() + 3500);
  EXPECT_EQ(s.client_id, " my app ");
}

struct RefreshCase {
  const char* name;
  std::string reply;
  std::optional<std::string> refresh_token;  // stored afterwards
  std::optional<uint64_t> expires_at;        // stored afterwards; 0: about now
};

TEST_F(TokenTest, RefreshStoresWhatTheReplyGives) {
  const RefreshCase cases[] = {
      {"new refresh token", R"({"access_token":"new","refresh_token":"r2","expires_in":0})", "r2", 0},
      {"no refresh token keeps the stored one", R"({"access_token":"new"})", " r/1 ", std::nullopt},
      {"lifetime past 64 bits saturates", R"({"access_token":"new","expires_in":18446744073709551615})", " r/1 ",
       UINT64_MAX},
  };
  for (const RefreshCase& c : cases) {
    SCOPED_TRACE(c.name);
    store(due_session());
    answer_with([&](const Form&) { return token_reply(c.reply); });
    Result<std::optional<std::string>> token = resolve_access_token();
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(*token, "new");
    OAuthSession s = stored();
    EXPECT_EQ(s.refresh_token, c.refresh_token);
    if (c.expires_at == 0u) {
      ASSERT_TRUE(s.expires_at_unix);
      EXPECT_LE(*s.expires_at_unix, now_unix_secs());
    } else {
      EXPECT_EQ(s.expires_at_unix, c.expires_at);
    }
  }
  // A lifetime of 0 makes the next resolution refresh again.
  const std::size_t before = token_forms().size();
  store([] {
    OAuthSession s = due_session();
    s.expires_at_unix = now_unix_secs();
    return s;
  }());
  answer_with([](const Form&) { return token_reply(R"({"access_token":"again"})"); });
  ASSERT_TRUE(has_access_token());
  EXPECT_EQ(token_forms().size(), before + 1);
}

TEST_F(TokenTest, RefusedRefreshFailsEveryTimeAndKeepsTheSession) {
  store(due_session());
  const std::string before = session_text();
  answer_with([](const Form&) { return refusal("Refresh token expired"); });
  Result<std::optional<std::string>> token = resolve_access_token();
  ASSERT_FALSE(token);
  EXPECT_NE(token.error().find("status code 400"), std::string::npos) << token.error();
  EXPECT_NE(token.error().find("invalid_grant"), std::string::npos) << token.error();
  EXPECT_FALSE(has_access_token());
  EXPECT_EQ(token_forms().size(), 2u);
  EXPECT_EQ(session_text(), before);
}

struct ExchangeCase {
  const char* name;
  std::string redirect_uri;
  std::string accepted_uri;       // the one the service takes; "" none
  std::string refusal_text;       // the service's description of a refusal
  std::vector<std::string> sent;  // redirect_uri of each request, in order
};

TEST_F(TokenTest, ExchangeRetriesTheOtherLoopbackSpellingsOnlyForARefusedRedirectUri) {
  const ExchangeCase cases[] = {
      {"localhost, taken on the third",
       "http://localhost:8765/",
       "http://[::1]:8765/",
       "Invalid redirect_uri",
       {"http://localhost:8765/", "http://127.0.0.1:8765/", "http://[::1]:8765/"}},
      {"127.0.0.1, taken on the first retry",
       "http://127.0.0.1:8765/",
       "http://localhost:8765/",
       "Invalid redirect_uri",
       {"http://127.0.0.1:8765/", "http://localhost:8765/"}},
      {"[::1], none taken",
       "http://[::1]:8765/",
       "",
       "Invalid redirect_uri",
       {"http://[::1]:8765/", "http://localhost:8765/", "http://127.0.0.1:8765/"}},
      {"marker twice",
       "http://localhost:8765/?back=http://localhost:1/",
       "http://127.0.0.1:8765/?back=http://127.0.0.1:1/",
       "Invalid redirect_uri",
       {"http://localhost:8765/?back=http://localhost:1/", "http://127.0.0.1:8765/?back=http://127.0.0.1:1/"}},
      {"another refusal", "http://localhost:8765/", "", "Code expired", {"http://localhost:8765/"}},
      {"host in other letter case", "http://LOCALHOST:8765/", "", "Invalid redirect_uri", {"http://LOCALHOST:8765/"}},
      {"another host", "http://example.test:8765/", "", "Invalid redirect_uri", {"http://example.test:8765/"}},
  };
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = token_forms().size();
    answer_with([&](const Form& f) {
      return f.at("redirect_uri") == c.accepted_uri ? token_reply(R"({"access_token":"A"})") : refusal(c.refusal_text);
    });
    Result<OAuthTokenResponse> got = exchange_authorization_code("cid", "the code", "verifier", c.redirect_uri);
    const std::vector<Form> forms = token_forms();
    ASSERT_EQ(forms.size() - before, c.sent.size());
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      EXPECT_EQ(forms[before + i], (Form{{"grant_type", "authorization_code"},
                                         {"client_id", "cid"},
                                         {"code", "the code"},
                                         {"code_verifier", "verifier"},
                                         {"redirect_uri", c.sent[i]}}));
    }
    if (!c.accepted_uri.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->access_token, "A");
      continue;
    }
    ASSERT_FALSE(got);
    // The first failure, then one fragment per retried spelling.
    EXPECT_EQ(got.error().rfind("Tone3000 OAuth request failed for '", 0), 0u) << got.error();
    std::size_t fragments = 0;
    for (std::size_t at = got.error().find("; retry with alternate redirect_uri '"); at != std::string::npos;
         at = got.error().find("; retry with alternate redirect_uri '", at + 1)) {
      EXPECT_EQ(got.error().substr(at).find("; retry with alternate redirect_uri '" + c.sent[1 + fragments] +
                                            "' also failed: Tone3000 OAuth request failed"),
                0u)
          << got.error();
      ++fragments;
    }
    EXPECT_EQ(fragments, c.sent.size() - 1);
  }
}

// A session as the browser login leaves it before the callback.
OAuthSession started_session() {
  OAuthSession s;
  s.client_id = " cid ";
  s.redirect_uri = " http://localhost:8765/ ";
  s.access_token = "earlier";
  s.refresh_token = "earlier refresh";
  s.pkce_verifier = " verifier ";
  s.pkce_state = " st ";
  return s;
}

struct CompletionCase {
  const char* name;
  std::string callback;
  std::string failure;  // "" for success
};

TEST_F(TokenTest, CallbackCompletionChecksTheQueryBeforeAnyExchange) {
  const std::string hint =
      " \u2014 register http://localhost:8765/ as a redirect URI in your Tone3000 app settings at www.tone3000.com";
  const CompletionCase cases[] = {
      {"refused consent", "?error=access_denied&state=whatever", "Tone3000 OAuth error: access_denied"},
      {"error with a description about the redirect URI",
       "?error=invalid_request&error_description=Invalid+redirect_uri&state=st",
       "Tone3000 OAuth error: invalid_request: Invalid+redirect_uri" + hint},
      {"description in capitals", "?error=x&error_description=bad%20REDIRECT_URI",
       "Tone3000 OAuth error: x: bad REDIRECT_URI" + hint},
      {"empty error", "?error=&state=st", "Tone3000 OAuth error: "},
      {"empty query", "?", "Tone3000 OAuth callback is missing 'code'"},
      {"neither code nor error", "?foo=1&state=st", "Tone3000 OAuth callback is missing 'code'"},
      {"empty code", "?code=%20&state=st", "Tone3000 OAuth callback is missing 'code'"},
      {"no state", "?code=c", "Tone3000 OAuth callback is missing 'state'"},
      {"another state", "?code=c&state=other", "Tone3000 OAuth state mismatch; run Begin OAuth again"},
      {"state with white space", "?code=c&state=%20st", "Tone3000 OAuth state mismatch; run Begin OAuth again"},
      {"value not UTF-8", "?code=%FF&state=st",
       "Failed to decode OAuth query value for key 'code': invalid utf-8 sequence of 1 bytes from index 0"},
      {"key not UTF-8", "?a%C3=1",
       "Failed to decode OAuth query key 'a%C3': incomplete utf-8 byte sequence from index 1"},
  };
  for (const CompletionCase& c : cases) {
    SCOPED_TRACE(c.name);
    store(started_session());
    const std::string before = session_text();
    Result<void> done = complete_oauth_callback_and_save(c.callback);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.failure);
    EXPECT_EQ(session_text(), before);
  }
  EXPECT_TRUE(token_forms().empty());
}

TEST_F(TokenTest, CallbackCompletionExchangesTheCodeAndStoresOnlyTheNewTokens) {
  store(started_session());
  answer_with([](const Form&) { return token_reply(R"({"access_token":"A"})"); });
  // A repeated code takes the later value; the fragment is not part of the
  // query.
  ASSERT_TRUE(complete_oauth_callback_and_save(" ?code=first&code=c%2B2&state=st#code=frag "));
  const std::vector<Form> forms = token_forms();
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0], (Form{{"grant_type", "authorization_code"},
                            {"client_id", "cid"},
                            {"code", "c+2"},
                            {"code_verifier", "verifier"},
                            {"redirect_uri", "http://localhost:8765/"}}));
  OAuthSession expected = started_session();
  expected.access_token = "A";
  expected.refresh_token.reset();  // the earlier refresh token goes too
  expected.pkce_verifier.reset();
  expected.pkce_state.reset();
  EXPECT_EQ(stored(), expected);

  // The same callback again: the attempt is over.
  Result<void> again = complete_oauth_callback_and_save("?code=c&state=st");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Tone3000 PKCE verifier is missing; run Begin OAuth again");
}

TEST_F(TokenTest, CallbackCompletionNeedsAStartedLogin) {
  struct Case {
    const char* name;
    void (*clear)(OAuthSession&);
    const char* failure;
  };
  const Case cases[] = {
      {"client id", [](OAuthSession& s) { s.client_id = " "; },
       "Tone3000 OAuth client_id is not set; run Begin OAuth first"},
      {"redirect URI", [](OAuthSession& s) { s.redirect_uri.clear(); },
       "Tone3000 OAuth redirect_uri is not set; run Begin OAuth first"},
      {"verifier", [](OAuthSession& s) { s.pkce_verifier = "\t"; },
       "Tone3000 PKCE verifier is missing; run Begin OAuth again"},
      {"state", [](OAuthSession& s) { s.pkce_state.reset(); }, "Tone3000 PKCE state is missing; run Begin OAuth again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OAuthSession s = started_session();
    c.clear(s);
    store(s);
    Result<void> done = complete_oauth_callback_and_save("?code=c&state=st");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.failure);
  }
  EXPECT_TRUE(token_forms().empty());
}

TEST_F(TokenTest, RefusedExchangeFailsTheCompletionAndKeepsTheAttempt) {
  store(started_session());
  const std::string before = session_text();
  answer_with([](const Form&) { return refusal("Code expired"); });
  Result<void> done = complete_oauth_callback_and_save("?code=c&state=st");
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("invalid_grant"), std::string::npos) << done.error();
  EXPECT_EQ(session_text(), before);
}

}  // namespace
}  // namespace orvane::modeler::tone3000
