#include "plugins/modeler/tone3000/endpoints.h"

#include <cstdlib>

#include "common/base/text.h"
#include "common/base/utf8.h"
#include "plugins/modeler/tone3000/session.h"

namespace orvane::modeler::tone3000 {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
    out.append(text, at, hit - at);
    out.append(to);
    at = hit + from.size();
  }
  if (at == 0) return;
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string setting_or(const char* name, std::string_view fallback) {
  std::optional<std::string> value = env_text(name);
  return value ? std::move(*value) : std::string(fallback);
}

}  // namespace

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::string trim_text(std::string_view text) { return std::string(trim_unicode_white_space(text)); }

std::string api_base_url() { return setting_or(kApiBaseVariable, kDefaultServiceBase); }

std::string oauth_base_url() {
  std::string base = setting_or(kOAuthBaseVariable, kDefaultServiceBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

ServiceEndpoints load_service_endpoints() {
  // Resolved first and always, so a due refresh is sent even when the
  // environment supplies the credential; a failed resolution counts as none.
  std::optional<std::string> stored;
  if (Result<std::optional<std::string>> resolved = resolve_access_token()) stored = std::move(*resolved);

  ServiceEndpoints e;
  e.api_base = api_base_url();
  std::optional<std::string> given = env_text(kAccessTokenVariable);
  if (!given) given = env_text(kApiKeyVariable);
  if (given) {
    std::string token = trim_text(*given);
    if (!token.empty()) stored = std::move(token);
  }
  e.access_token = std::move(stored);
  e.nam_search_template = setting_or(kNamSearchTemplateVariable, kDefaultNamSearchTemplate);
  e.ir_search_template = setting_or(kIrSearchTemplateVariable, kDefaultIrSearchTemplate);
  e.nam_download_template = setting_or(kNamDownloadTemplateVariable, kDefaultDownloadTemplate);
  e.ir_download_template = setting_or(kIrDownloadTemplateVariable, kDefaultDownloadTemplate);
  e.created_template = setting_or(kCreatedTemplateVariable, kDefaultCreatedTemplate);
  return e;
}

std::string fill_endpoint_template(std::string_view templ, std::string_view base, std::string_view value, uint32_t page,
                                   uint32_t page_size) {
  std::string out(templ);
  replace_all(out, "{base}", base);
  replace_all(out, "{id}", value);
  replace_all(out, "{query}", value);
  replace_all(out, "{page}", std::to_string(page));
  replace_all(out, "{page_size}", std::to_string(page_size));
  return out;
}

void append_query_param(std::string& url, std::string_view key, std::string_view value) {
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += key;
  url += '=';
  if (percent_encode(value, url, true)) url += value;
}

bool percent_encode(std::string_view bytes, std::string& out, bool may_skip) {
  std::size_t first = 0;
  while (first < bytes.size() && unreserved(static_cast<unsigned char>(bytes[first]))) ++first;
  if (may_skip && first == bytes.size()) return true;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t run = 0;
  for (std::size_t i = first; i <= bytes.size(); ++i) {
    if (i < bytes.size() && unreserved(static_cast<unsigned char>(bytes[i]))) continue;
    out.append(bytes.substr(run, i - run));
    if (i == bytes.size()) break;
    const auto c = static_cast<unsigned char>(bytes[i]);
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
    run = i + 1;
  }
  return false;
}

std::string percent_encoded(std::string_view text) {
  std::string out;
  out.reserve(text.size() | 15);
  if (percent_encode(text, out, true)) return std::string(text);
  return out;
}

Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  if (std::optional<std::string> fault = describe_invalid_utf8(out)) return make_error(std::move(*fault));
  return out;
}

std::optional<std::string> join_url(const std::optional<std::string>& base, std::string_view path,
                                    std::string_view tail) {
  std::string out;
  const auto add = [&out](std::string_view part) {
    if (part.empty()) return;
    if (!out.empty()) out += '/';
    out += part;
  };
  if (base) add(trim_unicode_white_space(*base));
  std::string_view p = trim_unicode_white_space(path);
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  add(p);
  add(trim_unicode_white_space(tail));
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> json_value_text(const json::Value& value) {
  if (value.type == json::Type::String) return value.string;
  if (value.type != json::Type::Number || !value.is_integer || !value.integer_fits) return std::nullopt;
  if (!value.is_negative) return std::to_string(value.integer_magnitude);
  // A negative whole number fits i64 down to -2^63; "-0" is no whole number.
  if (value.integer_magnitude == 0 || value.integer_magnitude > (uint64_t{1} << 63)) return std::nullopt;
  return "-" + std::to_string(value.integer_magnitude);
}

}  // namespace orvane::modeler::tone3000
