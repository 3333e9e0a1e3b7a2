#include "plugins/modeler/tone3000/session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>

#include "common/base/file_read.h"
#include "common/base/json.h"
#include "common/base/text.h"
#include "common/base/utf8.h"
#include "common/framework/preset_files.h"
#include "plugins/modeler/tone3000/http.h"

namespace orvane::modeler::tone3000 {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 7> kSessionKeys = {
    "client_id", "redirect_uri", "access_token", "refresh_token", "expires_at_unix", "pkce_verifier", "pkce_state"};

// A token resolves as due this many seconds before it expires.
constexpr uint64_t kRefreshMarginSecs = 30;

// Neither file is ever legitimately this large; a bigger one is refused
// rather than read into memory.
constexpr uint64_t kMaxFileBytes = 1 << 20;

std::mutex& session_mutex() {
  static std::mutex m;
  return m;
}

std::string path_text(const fs::path& p) { return to_valid_utf8(p.native()); }

// The file's bytes as UTF-8 text; none when it does not exist; the bare error
// description otherwise.
Result<std::optional<std::string>> read_text_file(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return std::optional<std::string>{};
  Result<std::string> bytes = read_regular_file(path, kMaxFileBytes);
  if (!bytes) return Error{bytes.error()};
  if (!is_valid_utf8(*bytes)) return make_error("stream did not contain valid UTF-8");
  return std::optional<std::string>{std::move(*bytes)};
}

std::string_view trimmed(std::string_view text) { return trim_unicode_white_space(text); }

bool blank(const std::optional<std::string>& text) { return !text || trimmed(*text).empty(); }

// Makes every missing directory of `dir` with 0700 and narrows the last one to
// 0700 when an earlier writer (such as the debug log) made it wider: it holds
// the session's tokens.
Result<void> make_private_directory(const fs::path& dir) {
  fs::path built;
  struct stat st {};
  for (const fs::path& component : dir) {
    built /= component;
    if (component.empty() || ::stat(built.c_str(), &st) == 0) continue;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return make_error(os_error_text(errno));
  }
  if (::stat(dir.c_str(), &st) != 0) return make_error(os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return make_error(os_error_text(ENOTDIR));
  // Best effort: a file system without permission bits still gets the file.
  if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::chmod(dir.c_str(), st.st_mode & 0700);
  return {};
}

}  // namespace

OAuthSessionLock::OAuthSessionLock() : lock_(session_mutex()) {}

uint64_t now_unix_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<uint64_t>(secs);
}

std::optional<uint64_t> expiry_from_now(std::optional<uint64_t> expires_in) {
  if (!expires_in) return std::nullopt;
  const uint64_t now = now_unix_secs();
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  return *expires_in > max - now ? max : now + *expires_in;
}

// Not user_dirs.h's rule, on purpose: the login session has always lived
// under HOME (trimmed) and nowhere else, so a stored session is found only
// there; XDG_CONFIG_HOME or the password database would move it. An unusable
// HOME is a failure the login screen shows, not a guess.
Result<fs::path> config_dir() {
  const char* home = std::getenv("HOME");
  const std::string_view value = home == nullptr ? std::string_view{} : std::string_view{home};
  if (home == nullptr || !is_valid_utf8(value) || trimmed(value).empty()) {
    return make_error("HOME is not set; cannot resolve ~/.config/orvane-modeler");
  }
  return fs::path(std::string(trimmed(value))) / ".config" / "orvane-modeler";
}

std::string oauth_session_text(const OAuthSession& s) {
  std::string out;
  json::Writer w(out, json::Writer::Style::Pretty);
  w.begin_object();
  w.key(kSessionKeys[0]);
  w.string(s.client_id);
  w.key(kSessionKeys[1]);
  w.string(s.redirect_uri);
  w.key(kSessionKeys[2]);
  w.string(s.access_token);
  json::write_optional_string_entry(w, kSessionKeys[3], s.refresh_token);
  w.key(kSessionKeys[4]);
  if (s.expires_at_unix) {
    w.unsigned_integer(*s.expires_at_unix);
  } else {
    w.null();
  }
  json::write_optional_string_entry(w, kSessionKeys[5], s.pkce_verifier);
  json::write_optional_string_entry(w, kSessionKeys[6], s.pkce_state);
  w.end_object();
  out += '\n';
  return out;
}

Result<OAuthSession> parse_oauth_session(std::string_view text) {
  Result<json::Value> doc = json::parse(text);
  if (!doc) return Error{doc.error()};
  OAuthSession s;
  std::string* texts[] = {&s.client_id, &s.redirect_uri, &s.access_token};
  std::optional<std::string>* optionals[] = {nullptr, nullptr,          nullptr,      &s.refresh_token,
                                             nullptr, &s.pkce_verifier, &s.pkce_state};
  Result<std::vector<bool>> seen = json::read_record(*doc, kSessionKeys, kSessionKeys.size(), "struct OAuthSession",
                                                     [&](std::size_t i, const json::Value& v) -> Result<bool> {
                                                       if (i < 3) {
                                                         Result<std::string> t = json::as_string(v, "a string");
                                                         if (!t) return Error{t.error()};
                                                         *texts[i] = std::move(*t);
                                                       } else if (v.type == json::Type::Null) {
                                                         // Absent, as when the key is missing.
                                                       } else if (i == 4) {
                                                         Result<uint64_t> n = json::as_u64(v, "u64");
                                                         if (!n) return Error{n.error()};
                                                         s.expires_at_unix = *n;
                                                       } else {
                                                         Result<std::string> t = json::as_string(v, "a string");
                                                         if (!t) return Error{t.error()};
                                                         *optionals[i] = std::move(*t);
                                                       }
                                                       return true;
                                                     });
  if (!seen) return Error{seen.error()};
  return s;
}

Result<OAuthSession> load_oauth_session() {
  Result<fs::path> dir = config_dir();
  if (!dir) return Error{dir.error()};
  const fs::path path = *dir / kSessionFileName;
  Result<std::optional<std::string>> text = read_text_file(path);
  if (!text) return make_error("Failed to read Tone3000 OAuth config '" + path_text(path) + "': " + text.error());
  if (!*text) return OAuthSession{};
  Result<OAuthSession> session = parse_oauth_session(**text);
  if (!session)
    return make_error("Failed to parse Tone3000 OAuth config '" + path_text(path) + "': " + session.error());
  return session;
}

Result<void> save_oauth_session(const OAuthSession& session) {
  Result<fs::path> dir = config_dir();
  if (!dir) return Error{dir.error()};
  const fs::path path = *dir / kSessionFileName;
  if (Result<void> made = make_private_directory(*dir); !made) {
    return make_error("Failed to create Tone3000 config directory '" + path_text(*dir) + "': " + made.error());
  }
  if (Result<void> written = replace_file_atomically(path, oauth_session_text(session), 0600); !written) {
    return make_error("Failed to write Tone3000 OAuth config '" + path_text(path) + "': " + written.error());
  }
  // The temporary file was created 0600; this only undoes a umask that took
  // the owner's own bits.
  if (::chmod(path.c_str(), 0600) != 0) {
    return make_error("Failed to set permissions on Tone3000 OAuth config '" + path_text(path) +
                      "': " + os_error_text(errno));
  }
  return {};
}

Result<std::optional<std::string>> resolve_access_token() {
  // Held across load, refresh and save: a second resolution waits and then
  // finds the refreshed token instead of spending the refresh token again.
  OAuthSessionLock lock;
  Result<OAuthSession> loaded = load_oauth_session();
  if (!loaded) return Error{loaded.error()};
  OAuthSession& session = *loaded;

  if (!trimmed(session.access_token).empty()) {
    const uint64_t expires = session.expires_at_unix.value_or(std::numeric_limits<uint64_t>::max());
    const uint64_t limit = expires > kRefreshMarginSecs ? expires - kRefreshMarginSecs : 0;
    if (now_unix_secs() < limit) return std::optional<std::string>{session.access_token};
    if (blank(session.refresh_token) || trimmed(session.client_id).empty()) {
      return std::optional<std::string>{session.access_token};
    }
    Result<OAuthTokenResponse> reply = request_oauth_token({
        {"grant_type", "refresh_token"},
        {"client_id", std::string(trimmed(session.client_id))},
        {"refresh_token", std::string(trimmed(*session.refresh_token))},
    });
    if (!reply) return Error{reply.error()};
    session.access_token = reply->access_token;
    if (reply->refresh_token) session.refresh_token = reply->refresh_token;
    session.expires_at_unix = expiry_from_now(reply->expires_in);
    if (Result<void> saved = save_oauth_session(session); !saved) return Error{saved.error()};
    return std::optional<std::string>{reply->access_token};
  }

  Result<fs::path> dir = config_dir();
  if (!dir) return Error{dir.error()};
  const fs::path path = *dir / kLegacyTokenFileName;
  Result<std::optional<std::string>> text = read_text_file(path);
  if (!text) return make_error("Failed to read legacy Tone3000 token from '" + path_text(path) + "': " + text.error());
  if (!*text || trimmed(**text).empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(trimmed(**text))};
}

bool has_access_token() {
  Result<std::optional<std::string>> token = resolve_access_token();
  return token && token->has_value();
}

}  // namespace orvane::modeler::tone3000
