// Where the model service client sends its requests: the service's base
// addresses and URL templates (environment settings with built-in defaults),
// the credential, and the text operations that turn them into addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/json.h"
#include "common/base/result.h"

namespace orvane::modeler::tone3000 {

// The service's public web origin, the default of both base addresses.
inline constexpr std::string_view kDefaultServiceBase = "https://www.tone3000.com";
// The service's two hosts: the web host of the default base, and its API host.
inline constexpr std::string_view kWebHost = "www.tone3000.com";
inline constexpr std::string_view kApiHost = "api.tone3000.com";

inline constexpr const char* kApiBaseVariable = "TONE3000_API_BASE_URL";
inline constexpr const char* kOAuthBaseVariable = "TONE3000_OAUTH_BASE_URL";
inline constexpr const char* kAccessTokenVariable = "TONE3000_ACCESS_TOKEN";
inline constexpr const char* kApiKeyVariable = "TONE3000_API_KEY";
inline constexpr const char* kNamSearchTemplateVariable = "TONE3000_NAM_SEARCH_ENDPOINT_TEMPLATE";
inline constexpr const char* kIrSearchTemplateVariable = "TONE3000_IR_SEARCH_ENDPOINT_TEMPLATE";
inline constexpr const char* kNamDownloadTemplateVariable = "TONE3000_NAM_DOWNLOAD_ENDPOINT_TEMPLATE";
inline constexpr const char* kIrDownloadTemplateVariable = "TONE3000_IR_DOWNLOAD_ENDPOINT_TEMPLATE";
inline constexpr const char* kCreatedTemplateVariable = "TONE3000_CREATED_ENDPOINT_TEMPLATE";

inline constexpr std::string_view kDefaultNamSearchTemplate =
    "{base}/api/v1/tones/search?query={query}&page={page}&page_size={page_size}";
inline constexpr std::string_view kDefaultIrSearchTemplate =
    "{base}/api/v1/tones/search?query={query}&format=ir&page={page}&page_size={page_size}";
inline constexpr std::string_view kDefaultDownloadTemplate = "{base}/api/v1/models?tone_id={id}&page=1&page_size=25";
inline constexpr std::string_view kDefaultCreatedTemplate =
    "{base}/api/v1/tones/created?page={page}&page_size={page_size}&query={query}";

// A variable's value; none when it is unset or not valid UTF-8.
std::optional<std::string> env_text(const char* name);

// TONE3000_API_BASE_URL verbatim, else the default base.
std::string api_base_url();
// TONE3000_OAUTH_BASE_URL (else the default base) without trailing "/".
std::string oauth_base_url();

// The settings of one request with its credential; built afresh for each
// request so a changed environment or login takes effect at once.
struct ServiceEndpoints {
  std::string api_base;
  std::string nam_search_template;
  std::string ir_search_template;
  std::string nam_download_template;
  std::string ir_download_template;
  std::string created_template;
  std::optional<std::string> access_token;
};

// Resolves the stored login (which may refresh it over the network), then
// the settings. TONE3000_ACCESS_TOKEN, else TONE3000_API_KEY, trimmed and
// non-empty, overrides the stored token. Never fails.
ServiceEndpoints load_service_endpoints();

// Replaces "{base}", then "{id}" and "{query}" (both by value), then
// "{page}" and "{page_size}", each pass on the previous one's result.
std::string fill_endpoint_template(std::string_view templ, std::string_view base, std::string_view value, uint32_t page,
                                   uint32_t page_size);

// Appends "?key=value" or "&key=value" (the value percent-encoded).
void append_query_param(std::string& url, std::string_view key, std::string_view value);

// Appends the RFC 3986 encoding of the bytes (unreserved bytes as they are,
// every other byte as %XX). With may_skip, a text needing no escape is not
// copied: nothing is appended and true is returned.
bool percent_encode(std::string_view bytes, std::string& out, bool may_skip);
// The encoded copy.
std::string percent_encoded(std::string_view text);

// %XX sequences decoded ("+" stays); a malformed "%" passes literally. Fails
// when the result is not UTF-8, whether or not the text held a "%".
Result<std::string> percent_decode(std::string_view text);

// The trimmed base, the trimmed path without its outer "/", the trimmed
// tail, joined by "/"; none when every part is empty.
std::optional<std::string> join_url(const std::optional<std::string>& base, std::string_view path,
                                    std::string_view tail);

// An identifier of a reply as text: a string as it is, a whole number that
// fits 64 bits in decimal; none for anything else.
std::optional<std::string> json_value_text(const json::Value& value);

// The text without Unicode White_Space at either end.
std::string trim_text(std::string_view text);

}  // namespace orvane::modeler::tone3000
