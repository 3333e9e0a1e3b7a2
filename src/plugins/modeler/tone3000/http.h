// The model service's two kinds of HTTP exchange: a GET with an optional
// credential that returns the whole body, and the form POST to the OAuth
// token endpoint. Both block on the caller's thread (a job's worker, the
// login thread), never the audio thread.
//
// Both go over https only (ORVANE_CA_FILE names certificates to trust
// instead of the system's store) and follow redirects by hand, one hop at a
// time, at most 10: a redirect to plain http is refused, and the credential
// goes only to the service's own origins (the API and OAuth bases, the web
// and API hosts); once a hop leaves them it is dropped for the rest of the
// chain. Bodies are capped, and an exchange that makes no progress for 60 s
// (less than 64 KiB, or the rest of a smaller reply, in 60 s) is abandoned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base/json.h"
#include "common/base/result.h"
#include "common/net/https_get.h"

namespace orvane::modeler::tone3000 {

// The token endpoint's reply.
struct OAuthTokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<uint64_t> expires_in;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// GET of url; credential, when given, goes as "Authorization: Bearer" and
// "X-API-Key". Returns the whole body or a one-line failure text.
Result<std::vector<uint8_t>> authenticated_get(std::string_view url, const std::optional<std::string>& credential);

// Largest reply bodies: JSON and pictures, and asset files.
inline constexpr uint64_t kJsonBodyCap = uint64_t{16} << 20;
inline constexpr uint64_t kAssetBodyCap = uint64_t{256} << 20;
// Largest body read as a JSON answer (a search page, a lookup, a token): a
// page of results is some tens of kilobytes, so 4 MiB is ample, and with the
// JSON reader's budget an answer costs at most some tens of megabytes. A
// longer body is a file (a download) or an error, never parsed.
inline constexpr uint64_t kJsonReplyCap = uint64_t{4} << 20;

// The body as a JSON answer; one over kJsonReplyCap fails ("reply too large
// to read as JSON: N bytes, more than 4194304") without being parsed.
Result<json::Value> parse_json_reply(std::string_view body);
Result<json::Value> parse_json_reply(const std::vector<uint8_t>& body);

// Seconds without progress after which an exchange is abandoned; also the
// window in which at least 64 KiB (or the rest of a smaller reply) must
// arrive, so a server that drips a few bytes a second is left too.
inline constexpr long kStallSeconds = 60;

struct GetLimits {
  uint64_t max_body_bytes = kJsonBodyCap;
  // Ends the exchange from another thread ("cancelled").
  const net::CancelFlag* cancel = nullptr;
  long stall_seconds = kStallSeconds;
};

// authenticated_get with a chosen body cap and a cancel flag (the two-argument
// form caps at kJsonBodyCap).
Result<std::vector<uint8_t>> authenticated_get(std::string_view url, const std::optional<std::string>& credential,
                                               const GetLimits& limits);

// POST of the form fields, in order, to the token endpoint. Only the limits'
// stall time and cancel flag apply; its reply is capped like a JSON body.
Result<OAuthTokenResponse> request_oauth_token(const FormFields& fields);
Result<OAuthTokenResponse> request_oauth_token(const FormFields& fields, const GetLimits& limits);

// Whether the credential may go to this address: https on one of the
// service's origins.
bool credential_allowed(std::string_view url);

// The OAuth base without trailing "/", then "/api/v1/oauth/token".
std::string token_endpoint_url();

// name=value pairs joined by "&", form-encoded ("+" for space).
std::string encode_form(const FormFields& fields);

// The token endpoint's reply: an object (other members skipped, a repeated
// one refused, access_token required) or an array of the three fields.
Result<OAuthTokenResponse> parse_token_response(std::string_view body);

// Binds a cancel flag to the calling thread for the scope's life: every
// exchange made on it without a flag of its own ends ("cancelled") once the
// flag is raised. A worker whose whole job may be abandoned (a search, a
// picture, a filter load) binds one, so that any request deep inside the job
// stops without each call passing the flag along.
class ThreadCancelScope {
 public:
  explicit ThreadCancelScope(const net::CancelFlag* flag);
  ~ThreadCancelScope();
  ThreadCancelScope(const ThreadCancelScope&) = delete;
  ThreadCancelScope& operator=(const ThreadCancelScope&) = delete;

 private:
  const net::CancelFlag* previous_;
};

// Whether the flag bound to the calling thread (if any) has been raised: a
// wait that is no exchange (the login's wait for its browser) looks at it.
bool thread_cancel_raised();

// The debug log's path: HOME verbatim, then .config/orvane-modeler/
// oauth-debug.log; none without a usable HOME.
std::optional<std::string> oauth_debug_log_path();

// The message with the values of OAuth secrets (state, code, code_verifier,
// tokens) replaced by "***", wherever they appear as name=value or as a JSON
// member.
std::string mask_oauth_secrets(std::string_view message);

// Whether the OAuth trace is written: only while the environment variable
// ORVANE_MODELER_DEBUG_LOG holds "1", "true", "TRUE" or "True" (read at each
// line). A login leaves nothing on disk otherwise.
bool oauth_debug_log_enabled();

// Appends one line to the OAuth trace in the modeler configuration directory
// when it is enabled; never fails. The file is private (0600, in a 0700
// directory), secrets are masked, and past about 1 MiB it is moved to
// oauth-debug.log.1 and begun afresh.
void oauth_debug_log(std::string_view message);

}  // namespace orvane::modeler::tone3000
