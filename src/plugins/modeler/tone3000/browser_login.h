// Signing in to the model service through the user's browser: the OAuth
// authorization-code flow with PKCE (S256) and a loopback redirect to
// http://localhost:{port}/, and opening the service's settings page where the
// user finds the client id. Both jobs run on a thread of their own that the
// editor starts and joins; their outcome goes to the modeler's status_text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/base/result.h"
#include "plugins/modeler/shared_state.h"

namespace orvane::modeler::tone3000 {

// The whole login: listener, verifier, challenge and state, the attempt
// stored in the session file, the browser opened, the callback awaited (at
// most 180 s) and completed. status_text is cleared after a success and holds
// the failure text otherwise.
void oauth_login_job(std::string_view client_id, std::shared_ptr<ModelerShared> shared);

// Opens the service's settings page; a failure goes to status_text.
void open_settings_page_job(std::shared_ptr<ModelerShared> shared);

// Starts the first of xdg-open, gio open, open and firefox that can be
// started from PATH with the URL, without waiting for it; fails naming each
// program's start failure.
Result<void> open_in_browser(std::string_view url);

// `count` characters of A-Z, a-z, 0-9, each equally likely, from a
// cryptographically secure generator.
std::string random_alphanumeric(std::size_t count);

// Base64url (no padding) of the SHA-256 digest of the verifier.
std::string pkce_challenge(std::string_view verifier);

// {base}/api/v1/oauth/authorize?client_id=…&redirect_uri=…&response_type=code
// &code_challenge=…&code_challenge_method=S256&state=… with the four values
// percent-encoded; `base` is used as given.
std::string authorize_url(std::string_view base, std::string_view client_id, std::string_view redirect_uri,
                          std::string_view challenge, std::string_view state);

}  // namespace orvane::modeler::tone3000
