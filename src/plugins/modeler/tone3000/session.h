// The stored login to the model service (tone3000_oauth.json in the modeler
// configuration directory) and the access token that requests carry.
//
// Every call reads the file anew; nothing is kept in memory. The file is
// replaced whole (a temporary file created 0600, flushed, renamed over the
// old one), so a reader never sees half a session. A caller that reads the
// session, changes it and writes it back holds an OAuthSessionLock across the
// three steps, so that concurrent refreshes and logins in this process do not
// overwrite each other's tokens.
//
// All of it blocks on the caller's thread (editor, job workers, the login
// thread), never the audio thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/result.h"

namespace orvane::modeler::tone3000 {

// The stored login. The default value (all texts empty, all optionals absent)
// stands for no login. Field order is the file's key order.
struct OAuthSession {
  std::string client_id;
  std::string redirect_uri;
  std::string access_token;  // empty: no token
  std::optional<std::string> refresh_token;
  std::optional<uint64_t> expires_at_unix;   // absent: no known expiry
  std::optional<std::string> pkce_verifier;  // of the login in progress
  std::optional<std::string> pkce_state;     // of the login in progress

  bool operator==(const OAuthSession&) const = default;
};

inline constexpr std::string_view kSessionFileName = "tone3000_oauth.json";
inline constexpr std::string_view kLegacyTokenFileName = "tone3000_access_token";

// HOME (trimmed) followed by .config/orvane-modeler; XDG_CONFIG_HOME is not
// consulted. Fails with "HOME is not set; cannot resolve
// ~/.config/orvane-modeler" when HOME is unset, not UTF-8 or blank.
Result<std::filesystem::path> config_dir();

// The stored session; the default session when the file does not exist.
// A file that fails to read or parse is left as it is and the failure is
// returned.
Result<OAuthSession> load_oauth_session();

// Replaces the session file (permission bits 0600; the directory, when it has
// to be made, 0700).
Result<void> save_oauth_session(const OAuthSession& session);

// The token that service requests carry now: the stored one while fresh,
// refreshed through the token endpoint when it expires within 30 s (and the
// refreshed session saved), else the legacy token file's; none when there is
// no login.
Result<std::optional<std::string>> resolve_access_token();

// True when resolve_access_token gives a token; a failure counts as none.
bool has_access_token();

// Whole seconds of the wall clock since the Unix epoch; 0 before it.
uint64_t now_unix_secs();

// The instant a token given `expires_in` seconds now expires, saturating at
// the largest value; absent without a lifetime.
std::optional<uint64_t> expiry_from_now(std::optional<uint64_t> expires_in);

// The file's text: an opening brace line, the seven members one per line
// (two spaces of indent, absent optionals as null), the closing brace and one
// line feed.
std::string oauth_session_text(const OAuthSession& session);

// Reads a session leniently: any layout and key order, unknown keys skipped,
// missing texts empty, missing or null optionals absent; a repeated key, a
// null text, a negative or fractional expiry or trailing text fail. A JSON
// array of the seven values in order is read as well.
Result<OAuthSession> parse_oauth_session(std::string_view text);

// Held around each read-modify-write of the session file in this process.
class OAuthSessionLock {
 public:
  OAuthSessionLock();

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace orvane::modeler::tone3000
