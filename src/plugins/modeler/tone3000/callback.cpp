#include "plugins/modeler/tone3000/callback.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "common/base/text.h"
#include "plugins/modeler/tone3000/endpoints.h"
#include "plugins/modeler/tone3000/exchange.h"
#include "plugins/modeler/tone3000/http.h"
#include "plugins/modeler/tone3000/session.h"

namespace orvane::modeler::tone3000 {

namespace {

constexpr std::string_view kSecretMask = "***";

std::string_view trimmed(std::string_view text) { return trim_unicode_white_space(text); }

std::string lowercase_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

Result<void> fail_traced(std::string_view trace, std::string text) {
  oauth_debug_log(trace);
  return make_error(std::move(text));
}

}  // namespace

Result<QueryPairs> parse_query_pairs(std::string_view query) {
  QueryPairs pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view item = trimmed(query.substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    const std::string_view raw_key = item.substr(0, eq);
    const std::string_view raw_value = eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
    Result<std::string> key = percent_decode(raw_key);
    if (!key) return make_error("Failed to decode OAuth query key '" + std::string(raw_key) + "': " + key.error());
    Result<std::string> value = percent_decode(raw_value);
    if (!value) return make_error("Failed to decode OAuth query value for key '" + *key + "': " + value.error());
    pairs[std::move(*key)] = std::move(*value);
  }
  return pairs;
}

std::string callback_error_text(const QueryPairs& pairs, std::string_view redirect_uri) {
  oauth_debug_log("code missing");
  const auto error = pairs.find("error");
  if (error == pairs.end()) return "Tone3000 OAuth callback is missing 'code'";
  const auto found = pairs.find("error_description");
  const std::string description = found == pairs.end() ? std::string{} : found->second;
  std::string text = "Tone3000 OAuth error: " + error->second;
  if (!description.empty()) text += ": " + description;
  if (lowercase_ascii(description).find("redirect_uri") != std::string::npos) {
    text += " \u2014 register " + std::string(redirect_uri) + " as a redirect URI in your Tone3000 app settings at " +
            std::string(kWebHost);
  }
  return text;
}

Result<void> complete_oauth_callback_and_save(std::string_view callback) {
  oauth_debug_log("complete_oauth_callback_and_save start");
  // From loading the stored attempt to saving its tokens, no refresh or
  // other login in this process rewrites the file in between.
  OAuthSessionLock lock;
  Result<OAuthSession> loaded = load_oauth_session();
  if (!loaded) return fail_traced("load_oauth_session failed: " + loaded.error(), loaded.error());
  OAuthSession session = std::move(*loaded);
  if (trimmed(session.client_id).empty()) {
    return fail_traced("client_id empty", "Tone3000 OAuth client_id is not set; run Begin OAuth first");
  }
  if (trimmed(session.redirect_uri).empty()) {
    return fail_traced("redirect_uri empty", "Tone3000 OAuth redirect_uri is not set; run Begin OAuth first");
  }
  if (!session.pkce_verifier || trimmed(*session.pkce_verifier).empty()) {
    return fail_traced("pkce_verifier missing", "Tone3000 PKCE verifier is missing; run Begin OAuth again");
  }
  if (!session.pkce_state || trimmed(*session.pkce_state).empty()) {
    return fail_traced("pkce_state missing", "Tone3000 PKCE state is missing; run Begin OAuth again");
  }

  std::string_view query = trimmed(callback);
  const std::size_t question = query.find('?');
  query = question == std::string_view::npos ? std::string_view{} : query.substr(question + 1);
  query = query.substr(0, query.find('#'));
  // The trace masks the values of code and state itself.
  oauth_debug_log("callback query='" + std::string(query) + "'");

  Result<QueryPairs> pairs = parse_query_pairs(query);
  if (!pairs) return fail_traced("parse_query_pairs failed: " + pairs.error(), pairs.error());
  const std::string_view redirect_uri = trimmed(session.redirect_uri);
  const auto code = pairs->find("code");
  if (code == pairs->end() || trimmed(code->second).empty()) {
    return make_error(callback_error_text(*pairs, redirect_uri));
  }
  const auto state = pairs->find("state");
  if (state == pairs->end() || trimmed(state->second).empty()) {
    return fail_traced("state missing", "Tone3000 OAuth callback is missing 'state'");
  }
  if (state->second != trimmed(*session.pkce_state)) {
    // Neither value goes to the trace: either one would let another local
    // user replay or forge a callback.
    return fail_traced(
        "state mismatch: got='" + std::string(kSecretMask) + "' expected='" + std::string(kSecretMask) + "'",
        "Tone3000 OAuth state mismatch; run Begin OAuth again");
  }

  oauth_debug_log("requesting token");
  Result<OAuthTokenResponse> reply = exchange_authorization_code(trimmed(session.client_id), code->second,
                                                                 trimmed(*session.pkce_verifier), redirect_uri);
  if (!reply) return fail_traced("token request failed: " + reply.error(), reply.error());

  session.access_token = reply->access_token;
  session.refresh_token = reply->refresh_token;
  session.expires_at_unix = expiry_from_now(reply->expires_in);
  session.pkce_verifier.reset();
  session.pkce_state.reset();

  oauth_debug_log("saving session");
  if (Result<void> saved = save_oauth_session(session); !saved) {
    return fail_traced("save_oauth_session failed: " + saved.error(), saved.error());
  }
  return {};
}

}  // namespace orvane::modeler::tone3000
