#include "common/net/https_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace orvane::net {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool starts_with_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

struct Transfer {
  CURL* curl = nullptr;
  const HttpsOptions* options = nullptr;
  const BodySink* body = nullptr;
  const ProgressSink* progress = nullptr;
  const CancelFlag* cancel = nullptr;
  uint64_t received = 0;
  bool checked_head = false;
  std::optional<uint64_t> total;
  // Why the transfer was stopped from a callback (none: curl's own error).
  std::optional<std::string> stop_reason;
};

// The status and declared length, looked at once the first body bytes of the
// final answer arrive (redirect answers never reach the write callback).
bool check_head(Transfer& t) {
  t.checked_head = true;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    t.stop_reason = "HTTP " + std::to_string(status);
    return false;
  }
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    t.total = static_cast<uint64_t>(length);
  const uint64_t cap = t.options->max_body_bytes;
  if (cap != 0 && t.total && *t.total > cap) {
    t.stop_reason = "body larger than " + std::to_string(cap) + " bytes";
    return false;
  }
  return true;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t.checked_head && !check_head(t)) return CURL_WRITEFUNC_ERROR;
  if (t.cancel != nullptr && t.cancel->cancelled()) {
    t.stop_reason = "cancelled";
    return CURL_WRITEFUNC_ERROR;
  }
  const uint64_t cap = t.options->max_body_bytes;
  if (cap != 0 && t.received + n > cap) {
    t.stop_reason = "body larger than " + std::to_string(cap) + " bytes";
    return CURL_WRITEFUNC_ERROR;
  }
  if (std::optional<std::string> error = (*t.body)({reinterpret_cast<const uint8_t*>(data), n})) {
    t.stop_reason = std::move(*error);
    return CURL_WRITEFUNC_ERROR;
  }
  t.received += n;
  if (*t.progress) (*t.progress)(t.received, t.total);
  return n;
}

// Called about once a second even while nothing arrives: the cancel check
// of a stalled transfer.
int on_xfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Transfer& t = *static_cast<Transfer*>(user);
  if (t.cancel != nullptr && t.cancel->cancelled()) {
    t.stop_reason = "cancelled";
    return 1;
  }
  return 0;
}

}  // namespace

Result<void> https_get(std::string_view url, const HttpsOptions& options, const BodySink& body,
                       const ProgressSink& progress, const CancelFlag* cancel) {
  if (!starts_with_https(url)) return make_error("not an https address: " + std::string(url));
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return make_error("the HTTP client could not start");
  CURL* curl = handle.get();
  Transfer t;
  t.curl = curl;
  t.options = &options;
  t.body = &body;
  t.progress = &progress;
  t.cancel = cancel;

  char error_text[CURL_ERROR_SIZE] = {};
  const std::string url_text(url);
  curl_easy_setopt(curl, CURLOPT_URL, url_text.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.max_redirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.low_speed_time_s);
  if (options.max_body_bytes != 0)
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_xfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(curl);
  if (t.stop_reason) return make_error(*t.stop_reason);
  if (code != CURLE_OK) {
    if (code == CURLE_FILESIZE_EXCEEDED)
      return make_error("body larger than " + std::to_string(options.max_body_bytes) + " bytes");
    return make_error(error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code)));
  }
  // An error answer without a body never reached the write callback.
  if (!t.checked_head && !check_head(t)) return make_error(*t.stop_reason);
  return {};
}

}  // namespace orvane::net
