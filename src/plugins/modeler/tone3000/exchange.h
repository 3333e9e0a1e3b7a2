// Trading the browser login's authorization code for tokens at the service's
// token endpoint (the authorization-code grant with its PKCE verifier).
#pragma once

#include <string>
#include <string_view>

#include "common/base/result.h"
#include "plugins/modeler/tone3000/http.h"

namespace orvane::modeler::tone3000 {

// Sends grant_type, client_id, code, code_verifier and redirect_uri as given
// (nothing trimmed or checked). When the service refuses the redirect URI
// ("invalid_grant" with "Invalid redirect_uri") and the URI names the loopback
// host as localhost, 127.0.0.1 or [::1], the same request is tried with the
// other two spellings, in that order; the first success wins. When all fail,
// the text carries each failure.
Result<OAuthTokenResponse> exchange_authorization_code(std::string_view client_id, std::string_view code,
                                                       std::string_view code_verifier, std::string_view redirect_uri);

}  // namespace orvane::modeler::tone3000
