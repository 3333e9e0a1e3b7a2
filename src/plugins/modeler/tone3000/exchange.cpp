#include "plugins/modeler/tone3000/exchange.h"

#include <array>

namespace orvane::modeler::tone3000 {

namespace {

// The spellings of the loopback host, in the order they are matched and tried.
constexpr std::array<std::string_view, 3> kLoopbackHosts = {"localhost", "127.0.0.1", "[::1]"};

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
    out.append(text.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

Result<OAuthTokenResponse> exchange_authorization_code(std::string_view client_id, std::string_view code,
                                                       std::string_view code_verifier, std::string_view redirect_uri) {
  FormFields fields = {
      {"grant_type", "authorization_code"},
      {"client_id", std::string(client_id)},
      {"code", std::string(code)},
      {"code_verifier", std::string(code_verifier)},
      {"redirect_uri", std::string(redirect_uri)},
  };
  Result<OAuthTokenResponse> first = request_oauth_token(fields);
  if (first) return first;
  const std::string& failure = first.error();
  if (failure.find("invalid_grant") == std::string::npos || failure.find("Invalid redirect_uri") == std::string::npos) {
    return first;
  }

  std::string matched;
  for (std::string_view host : kLoopbackHosts) {
    const std::string marker = "://" + std::string(host);
    if (redirect_uri.find(marker) != std::string_view::npos) {
      matched = marker;
      break;
    }
  }
  if (matched.empty()) return first;

  std::string accumulated = failure;
  for (std::string_view host : kLoopbackHosts) {
    const std::string marker = "://" + std::string(host);
    if (marker == matched) continue;
    const std::string alternative = replace_all(redirect_uri, matched, marker);
    fields.back().second = alternative;
    Result<OAuthTokenResponse> retry = request_oauth_token(fields);
    if (retry) return retry;
    accumulated += "; retry with alternate redirect_uri '" + alternative + "' also failed: " + retry.error();
  }
  return make_error(std::move(accumulated));
}

}  // namespace orvane::modeler::tone3000
