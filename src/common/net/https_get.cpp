#include "common/net/https_get.h"

// The functions are called through pointers (see CurlApi), which curl's
// type-checking macros would hide.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "common/base/library_set.h"

namespace orvane::net {

bool has_url_scheme(std::string_view url, std::string_view scheme) {
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

namespace {

// libcurl, with the TLS, Kerberos, LDAP and compression libraries it brings,
// is opened on the first transfer instead of with the module: a host that
// loads the module and never downloads does not map them. Once opened it
// stays open (its global state is set up once per process).
struct CurlApi {
// clang-format off
#define ORVANE_CURL_FUNCTIONS(X)                                                                                 \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_perform)          \
  X(curl_easy_getinfo) X(curl_easy_strerror) X(curl_slist_append) X(curl_slist_free_all) X(curl_url)           \
  X(curl_url_cleanup) X(curl_url_set) X(curl_url_get) X(curl_free)
// clang-format on
#define ORVANE_CURL_POINTER(name) decltype(&::name) name = nullptr;
  ORVANE_CURL_FUNCTIONS(ORVANE_CURL_POINTER)
#undef ORVANE_CURL_POINTER
};

constexpr const char* kCurlSoname = "libcurl.so.4";

struct CurlLibrary {
  CurlApi api;
  // A failed open is tried again by the next call.
  LibrarySet library{{kCurlSoname},
                     {
#define ORVANE_CURL_SYMBOL(name) {0, #name},
                         ORVANE_CURL_FUNCTIONS(ORVANE_CURL_SYMBOL)
#undef ORVANE_CURL_SYMBOL
                     },
                     LibrarySet::AfterFailure::try_again,
                     [this](std::span<void* const> functions) {
                       CurlApi opened;
                       size_t i = 0;
#define ORVANE_CURL_TAKE(name) opened.name = reinterpret_cast<decltype(opened.name)>(functions[i++]);
                       ORVANE_CURL_FUNCTIONS(ORVANE_CURL_TAKE)
#undef ORVANE_CURL_TAKE
                       opened.curl_global_init(CURL_GLOBAL_DEFAULT);
                       api = opened;
                       return Result<void>{};
                     }};
};

// The opened library, or null when it cannot be opened. Once opened it stays
// open (its global state is set up once per process).
const CurlApi* curl_api() {
  static CurlLibrary curl;
  return curl.library.open() ? &curl.api : nullptr;
}

// The library's functions; only called once an entry point has opened it.
const CurlApi& lib() { return *curl_api(); }

std::string client_missing_text() {
  return std::string("the HTTP client could not start: ") + kCurlSoname +
         " could not be opened (install the package libcurl4)";
}

bool starts_with_https(std::string_view url) { return has_url_scheme(url, "https://"); }

struct Transfer {
  CURL* curl = nullptr;
  const HttpsOptions* options = nullptr;
  const BodySink* body = nullptr;
  const ProgressSink* progress = nullptr;
  const CancelFlag* cancel = nullptr;
  uint64_t received = 0;
  bool checked_head = false;
  std::optional<uint64_t> total;
  // The current progress window: when it began and the bytes received then.
  std::chrono::steady_clock::time_point window_start = std::chrono::steady_clock::now();
  uint64_t window_received = 0;
  // Why the transfer was stopped from a callback (none: curl's own error).
  std::optional<std::string> stop_reason;
};

// The status and declared length, looked at once the first body bytes of the
// final answer arrive (redirect answers never reach the write callback).
bool check_head(Transfer& t) {
  t.checked_head = true;
  long status = 0;
  lib().curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    t.stop_reason = "HTTP " + std::to_string(status);
    return false;
  }
  curl_off_t length = -1;
  if (lib().curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    t.total = static_cast<uint64_t>(length);
  const uint64_t cap = t.options->max_body_bytes;
  if (cap != 0 && t.total && *t.total > cap) {
    t.stop_reason = "body larger than " + std::to_string(cap) + " bytes";
    return false;
  }
  return true;
}

// One piece of the body for the sink, after the cancel and cap checks.
size_t deliver(Transfer& t, char* data, size_t n) {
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
  return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  if (!t.checked_head && !check_head(t)) return CURL_WRITEFUNC_ERROR;
  const size_t n = deliver(t, data, size * count);
  if (n != CURL_WRITEFUNC_ERROR && *t.progress) (*t.progress)(t.received, t.total);
  return n;
}

std::string amount_text(uint64_t bytes) {
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// Whether the window that just closed saw enough of the body arrive; opens
// the next one. `total` is the declared body length (0: none yet).
bool window_progressed(Transfer& t, uint64_t total) {
  const HttpsOptions& o = *t.options;
  if (o.progress_window_s <= 0) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now - t.window_start < std::chrono::seconds(o.progress_window_s)) return true;
  uint64_t wanted = o.progress_window_bytes;
  if (total > t.window_received) wanted = std::min(wanted, total - t.window_received);
  const bool enough = t.received - t.window_received >= wanted;
  t.window_start = now;
  t.window_received = t.received;
  if (!enough)
    t.stop_reason = "no progress: less than " + amount_text(o.progress_window_bytes) + " arrived in " +
                    std::to_string(o.progress_window_s) + " s";
  return enough;
}

// Called about once a second even while nothing arrives: the cancel check
// and the progress window of a stalled or dripping transfer.
int on_xfer(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
  Transfer& t = *static_cast<Transfer*>(user);
  if (t.cancel != nullptr && t.cancel->cancelled()) {
    t.stop_reason = "cancelled";
    return 1;
  }
  if (!window_progressed(t, dltotal > 0 ? static_cast<uint64_t>(dltotal) : 0)) return 1;
  return 0;
}

// What every transfer shares: the address, https only, peer verification
// (against the CA file when one is given), the connection time-out, the
// abandon-when-stalled rule, the body cap and the cancel check.
void configure(CURL* curl, const std::string& url, const HttpsOptions& options, char* error_text, Transfer* t) {
  lib().curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib().curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  lib().curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  lib().curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  lib().curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) lib().curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
  lib().curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
  lib().curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
  lib().curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.low_speed_time_s);
  if (options.max_body_bytes != 0)
    lib().curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
  lib().curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib().curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_xfer);
  lib().curl_easy_setopt(curl, CURLOPT_XFERINFODATA, t);
  lib().curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

std::string curl_failure_text(CURLcode code, const char* error_text) {
  return error_text[0] != '\0' ? std::string(error_text) : std::string(lib().curl_easy_strerror(code));
}

// A header value may hold tab but no other control character: anything else
// could end the line and smuggle a header of its own.
bool valid_header_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  return true;
}

struct Exchange {
  Transfer transfer;
  long status = 0;  // of the latest status line
  bool head_done = false;
};

// Notes the status line and the blank line that ends a final (non-1xx) head.
size_t on_exchange_header(char* data, size_t size, size_t count, void* user) {
  Exchange& x = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const std::size_t space = line.find(' ');
    x.status = 0;
    for (std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
         i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
      x.status = x.status * 10 + (line[i] - '0');
  } else if ((line == "\r\n" || line == "\n") && x.status >= 200) {
    x.head_done = true;
  }
  return size * count;
}

size_t on_exchange_write(char* data, size_t size, size_t count, void* user) {
  return deliver(static_cast<Exchange*>(user)->transfer, data, size * count);
}

}  // namespace

Result<HttpsHop, HttpsError> https_exchange(const HttpsRequest& request, const HttpsOptions& options,
                                            const BodySink& body, const CancelFlag* cancel) {
  const auto request_error = [](std::string text) { return HttpsError{HttpsStage::Request, std::move(text)}; };
  if (!starts_with_https(request.url)) return request_error("not an https address: " + std::string(request.url));
  for (const std::string& line : request.headers)
    if (!valid_header_line(line)) return request_error("invalid HTTP header value");
  if (curl_api() == nullptr) return request_error(client_missing_text());
  std::unique_ptr<CURL, decltype(&::curl_easy_cleanup)> handle(lib().curl_easy_init(), lib().curl_easy_cleanup);
  if (!handle) return request_error("the HTTP client could not start");
  CURL* curl = handle.get();
  Exchange x;
  x.transfer.curl = curl;
  x.transfer.options = &options;
  x.transfer.body = &body;
  x.transfer.cancel = cancel;

  char error_text[CURL_ERROR_SIZE] = {};
  const std::string url_text(request.url);
  configure(curl, url_text, options, error_text, &x.transfer);
  lib().curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  lib().curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_exchange_header);
  lib().curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
  lib().curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_exchange_write);
  lib().curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);

  curl_slist* headers = nullptr;
  for (const std::string& line : request.headers) headers = lib().curl_slist_append(headers, line.c_str());
  std::unique_ptr<curl_slist, decltype(&::curl_slist_free_all)> header_list(headers, lib().curl_slist_free_all);
  const std::string post_body(request.body);
  if (request.method == "POST") {
    // The whole body goes at once; no "Expect: 100-continue" round trip.
    header_list.reset(lib().curl_slist_append(header_list.release(), "Expect:"));
    lib().curl_easy_setopt(curl, CURLOPT_POST, 1L);
    lib().curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post_body.c_str());
    lib().curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body.size()));
  } else if (request.method == "GET") {
    lib().curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    return request_error("unsupported HTTP method " + std::string(request.method));
  }
  lib().curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());

  const CURLcode code = lib().curl_easy_perform(curl);
  const HttpsStage stage = x.head_done ? HttpsStage::Body : HttpsStage::Request;
  if (x.transfer.stop_reason) return HttpsError{stage, *x.transfer.stop_reason};
  if (code == CURLE_FILESIZE_EXCEEDED)
    return HttpsError{HttpsStage::Body, "body larger than " + std::to_string(options.max_body_bytes) + " bytes"};
  if (code != CURLE_OK) return HttpsError{stage, curl_failure_text(code, error_text)};

  HttpsHop hop;
  lib().curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &hop.status);
  if (hop.status >= 300 && hop.status < 400) {
    char* location = nullptr;
    if (lib().curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
      hop.redirect_url = location;
  }
  return hop;
}

std::optional<std::string> https_origin(std::string_view url) {
  if (!starts_with_https(url) || curl_api() == nullptr) return std::nullopt;
  std::unique_ptr<CURLU, decltype(&::curl_url_cleanup)> u(lib().curl_url(), lib().curl_url_cleanup);
  if (!u) return std::nullopt;
  const std::string text(url);
  if (lib().curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* host = nullptr;
  char* port = nullptr;
  if (lib().curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
  std::string origin = "https://";
  for (const char* c = host; *c != '\0'; ++c)
    origin += (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c - 'A' + 'a') : *c;
  lib().curl_free(host);
  if (lib().curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK) return std::nullopt;
  origin += ":";
  origin += port;
  lib().curl_free(port);
  return origin;
}

Result<void> https_get(std::string_view url, const HttpsOptions& options, const BodySink& body,
                       const ProgressSink& progress, const CancelFlag* cancel) {
  if (!starts_with_https(url)) return make_error("not an https address: " + std::string(url));
  if (curl_api() == nullptr) return make_error(client_missing_text());
  std::unique_ptr<CURL, decltype(&::curl_easy_cleanup)> handle(lib().curl_easy_init(), lib().curl_easy_cleanup);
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
  configure(curl, url_text, options, error_text, &t);
  lib().curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  lib().curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  lib().curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.max_redirects);
  lib().curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_write);
  lib().curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

  const CURLcode code = lib().curl_easy_perform(curl);
  if (t.stop_reason) return make_error(*t.stop_reason);
  if (code != CURLE_OK) {
    if (code == CURLE_FILESIZE_EXCEEDED)
      return make_error("body larger than " + std::to_string(options.max_body_bytes) + " bytes");
    return make_error(curl_failure_text(code, error_text));
  }
  // An error answer without a body never reached the write callback.
  if (!t.checked_head && !check_head(t)) return make_error(*t.stop_reason);
  return {};
}

}  // namespace orvane::net
