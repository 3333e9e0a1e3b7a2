#include "plugins/modeler/tone3000/http.h"

namespace orvane::modeler::tone3000 {

// Placeholder until the HTTP layer lands: every exchange fails.
Result<std::vector<uint8_t>> authenticated_get(std::string_view url, const std::optional<std::string>&) {
  return make_error("Tone3000 request failed for '" + std::string(url) + "': not available");
}

Result<OAuthTokenResponse> request_oauth_token(const FormFields&) {
  return make_error("Tone3000 OAuth request failed: not available");
}

void oauth_debug_log(std::string_view) {}

}  // namespace orvane::modeler::tone3000
