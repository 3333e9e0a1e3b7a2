// The stored login: the session file's exact text, its lenient reading, its
// privacy on disk, the HOME rules, and the token resolution that needs no
// token endpoint (fresh tokens, refreshes that cannot be sent, the legacy
// file).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "login_home.h"
#include "plugins/modeler/tone3000/session.h"

namespace orvane::modeler::tone3000 {
namespace {

using SessionFileTest = LoginHomeTest;

TEST_F(SessionFileTest, SavedFileHasTheFixedLayoutAndReadsBackEqual) {
  OAuthSession s;
  s.client_id = "pk_\"quoted\"\\/é";
  s.redirect_uri = "http://localhost:8765/";
  s.access_token = "tab\there\nline\x01";
  s.expires_at_unix = 18446744073709551615u;
  s.pkce_state = "st";
  ASSERT_TRUE(save_oauth_session(s));
  EXPECT_EQ(read_file(session_file()),
            "{\n"
            "  \"client_id\": \"pk_\\\"quoted\\\"\\\\/é\",\n"
            "  \"redirect_uri\": \"http://localhost:8765/\",\n"
            "  \"access_token\": \"tab\\there\\nline\\u0001\",\n"
            "  \"refresh_token\": null,\n"
            "  \"expires_at_unix\": 18446744073709551615,\n"
            "  \"pkce_verifier\": null,\n"
            "  \"pkce_state\": \"st\"\n"
            "}\n");
  Result<OAuthSession> back = load_oauth_session();
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
}

// The tokens never sit in a file or directory others can read: a fresh
// directory is made private, and a directory or file that an earlier writer
// left wider is narrowed.
TEST_F(SessionFileTest, SavedFileIsPrivateInAPrivateDirectory) {
  OAuthSession s;
  s.access_token = "secret";
  ::umask(022);
  ASSERT_TRUE(save_oauth_session(s));
  EXPECT_EQ(mode_of(session_file()), 0600u);
  EXPECT_EQ(mode_of(config()), 0700u);
  EXPECT_EQ(mode_of(home_ / ".config"), 0700u);

  std::filesystem::permissions(config(), std::filesystem::perms(0755));
  std::filesystem::permissions(session_file(), std::filesystem::perms(0644));
  ASSERT_TRUE(save_oauth_session(s));
  EXPECT_EQ(mode_of(session_file()), 0600u);
  EXPECT_EQ(mode_of(config()), 0700u);
  // Nothing but the session is left behind (no temporary file).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config()), {}), 1);
}

struct ReadCase {
  const char* name;
  std::string text;
  std::optional<OAuthSession> expected;  // none: the read fails
  const char* error_part = "";           // part of the failure text
};

OAuthSession session_with(std::string client, std::string token, std::optional<uint64_t> expires = std::nullopt) {
  OAuthSession s;
  s.client_id = std::move(client);
  s.access_token = std::move(token);
  s.expires_at_unix = expires;
  return s;
}

TEST_F(SessionFileTest, ReadsLenientlyAndRefusesWhatIsNotASession) {
  OAuthSession full = session_with("c", "a", 7);
  full.redirect_uri = "r";
  full.refresh_token = "f";
  full.pkce_verifier = "v";
  full.pkce_state = "s";
  const ReadCase cases[] = {
      {"compact, reordered, unknown keys",
       R"({"extra":[1,{"x":2}],"access_token":"a","client_id":"c","expires_at_unix":7})", session_with("c", "a", 7)},
      {"missing texts are empty", "{}", OAuthSession{}},
      {"null or missing optionals are absent", R"({"pkce_state":null,"refresh_token":null})", OAuthSession{}},
      {"largest expiry", R"({"expires_at_unix":18446744073709551615})", session_with("", "", UINT64_MAX)},
      {"array of seven", R"(["c","r","a","f",7,"v","s"])", full},
      {"white space only", " \n\t ", std::nullopt, "Failed to parse Tone3000 OAuth config"},
      {"empty file", "", std::nullopt, "Failed to parse Tone3000 OAuth config"},
      {"second top-level value", R"({"client_id":"c"} {})", std::nullopt, "Failed to parse Tone3000 OAuth config"},
      {"null text", R"({"client_id":null})", std::nullopt, "invalid type: null, expected a string"},
      {"repeated key", R"({"access_token":"a","access_token":"b"})", std::nullopt, "duplicate field `access_token`"},
      {"negative expiry", R"({"expires_at_unix":-1})", std::nullopt, "Failed to parse Tone3000 OAuth config"},
      {"fractional expiry", R"({"expires_at_unix":1.5})", std::nullopt, "Failed to parse Tone3000 OAuth config"},
      {"exponent expiry", R"({"expires_at_unix":1e3})", std::nullopt, "Failed to parse Tone3000 OAuth config"},
      {"expiry past 64 bits", R"({"expires_at_unix":18446744073709551616})", std::nullopt,
       "Failed to parse Tone3000 OAuth config"},
      {"array of six", R"(["c","r","a","f",7,"v"])", std::nullopt, "struct OAuthSession with 7 elements"},
      {"not an object", R"("c")", std::nullopt, "struct OAuthSession"},
      {"not UTF-8", "{\"client_id\":\"\xff\"}", std::nullopt, "Failed to read Tone3000 OAuth config"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(session_file(), c.text);
    Result<OAuthSession> got = load_oauth_session();
    if (c.expected) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.expected);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find(c.error_part), std::string::npos) << got.error();
    EXPECT_NE(got.error().find(session_file().string()), std::string::npos) << got.error();
    // A file that does not read is neither replaced nor hidden: resolving
    // reports it, and the file stays as it was.
    Result<std::optional<std::string>> token = resolve_access_token();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), got.error());
    EXPECT_FALSE(has_access_token());
    EXPECT_EQ(read_file(session_file()), c.text);
  }
}

TEST_F(SessionFileTest, HomeThatCannotNameADirectoryFailsEveryOperation) {
  const std::string home_text = "HOME is not set; cannot resolve ~/.config/orvane-modeler";
  for (const char* home : {static_cast<const char*>(nullptr), " \t ", "/tmp/\xff"}) {
    SCOPED_TRACE(home == nullptr ? "unset" : home);
    if (home == nullptr) {
      ::unsetenv("HOME");
    } else {
      ::setenv("HOME", home, 1);
    }
    Result<std::filesystem::path> dir = config_dir();
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error(), home_text);
    Result<OAuthSession> loaded = load_oauth_session();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), home_text);
    Result<void> saved = save_oauth_session(OAuthSession{});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), home_text);
    Result<std::optional<std::string>> token = resolve_access_token();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), home_text);
    EXPECT_FALSE(has_access_token());
  }
}

TEST_F(SessionFileTest, HomeIsTrimmedAndATrailingSlashAddsNoSeparator) {
  ::setenv("HOME", (" " + home_.string() + "/ ").c_str(), 1);
  Result<std::filesystem::path> dir = config_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->string(), home_.string() + "/.config/orvane-modeler");
}

struct ResolveCase {
  const char* name;
  std::optional<std::string> session;  // file text; none: no file
  std::optional<std::string> legacy;   // legacy file text; none: no file
  std::optional<std::string> token;    // expected token
};

// Resolutions that send nothing: any request would fail here (the token
// endpoint is a closed port), so a token coming back shows that none was sent.
TEST_F(SessionFileTest, ResolvesWithoutARefreshWhereNoneIsDueOrPossible) {
  const std::string soon = std::to_string(now_unix_secs() + 30);
  const std::string later = std::to_string(now_unix_secs() + 3600);
  const ResolveCase cases[] = {
      {"no files", std::nullopt, std::nullopt, std::nullopt},
      {"no expiry: the token however old", R"({"access_token":"old","refresh_token":"r","client_id":"c"})",
       std::nullopt, "old"},
      {"fresh", R"({"access_token":"t","refresh_token":"r","client_id":"c","expires_at_unix":)" + later + "}",
       std::nullopt, "t"},
      {"due, blank client id",
       R"({"access_token":"t","refresh_token":"r","client_id":" ","expires_at_unix":)" + soon + "}", std::nullopt, "t"},
      {"due, blank refresh token", R"({"access_token":"t","refresh_token":" ","client_id":"c","expires_at_unix":0})",
       std::nullopt, "t"},
      {"due, no refresh token", R"({"access_token":"t","client_id":"c","expires_at_unix":29})", std::nullopt, "t"},
      {"stored token kept with its white space", R"({"access_token":" t "})", std::nullopt, " t "},
      {"blank token: legacy file decides",
       R"({"access_token":" ","refresh_token":"r","client_id":"c","expires_at_unix":0})", "legacy\n", "legacy"},
      {"legacy file trimmed", std::nullopt, " \tlegacy token\r\n", "legacy token"},
      {"legacy file blank", std::nullopt, " \n", std::nullopt},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(config());
    if (c.session) write_file(session_file(), *c.session);
    if (c.legacy) write_file(config() / "tone3000_access_token", *c.legacy);
    Result<std::optional<std::string>> token = resolve_access_token();
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(*token, c.token);
    EXPECT_EQ(has_access_token(), c.token.has_value());
    if (c.session) {
      EXPECT_EQ(read_file(session_file()), *c.session);
    }
  }
}

TEST_F(SessionFileTest, RefreshThatCannotBeSentFailsAndKeepsTheSession) {
  const std::string text = R"({"access_token":"expired","refresh_token":"r","client_id":"c","expires_at_unix":1})";
  write_file(session_file(), text);
  Result<std::optional<std::string>> token = resolve_access_token();
  ASSERT_FALSE(token);
  EXPECT_NE(token.error().find("Tone3000 OAuth request failed"), std::string::npos) << token.error();
  EXPECT_FALSE(has_access_token());
  EXPECT_EQ(read_file(session_file()), text);
}

TEST_F(SessionFileTest, UnreadableLegacyFileFailsWithItsPath) {
  std::filesystem::create_directories(config() / "tone3000_access_token");
  Result<std::optional<std::string>> token = resolve_access_token();
  ASSERT_FALSE(token);
  EXPECT_EQ(
      token.error().rfind(
          "Failed to read legacy Tone3000 token from '" + (config() / "tone3000_access_token").string() + "': ", 0),
      0u)
      << token.error();
}

}  // namespace
}  // namespace orvane::modeler::tone3000
