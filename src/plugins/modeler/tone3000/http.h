// The model service's two kinds of HTTP exchange: a GET with an optional
// credential that returns the whole body, and the form POST to the OAuth
// token endpoint. Both block on the caller's thread (a job's worker, the
// login thread), never the audio thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base/result.h"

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
Result<std::vector<uint8_t>> authenticated_get(std::string_view url,
                                               const std::optional<std::string>& credential);

// POST of the form fields, in order, to the token endpoint.
Result<OAuthTokenResponse> request_oauth_token(const FormFields& fields);

// Appends one line to the OAuth trace in the modeler configuration directory;
// never fails.
void oauth_debug_log(std::string_view message);

}  // namespace orvane::modeler::tone3000
