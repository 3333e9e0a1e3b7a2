// One HTTPS GET, streamed to a caller's sink, for plug-ins that fetch files
// from a server (kit archives, model files).
//
// The client refuses every scheme but https, redirects included, verifies the
// peer against the system's CA store or a given CA file, gives up on a
// connection that does not open in time or a transfer that stalls, treats an
// answer of 400 or more as a failure (its body never reaches the sink), and
// can cap the body size. Another thread may cancel a transfer at any time;
// the call then returns within a fraction of a second.
//
// Runs on the calling thread (a worker, never the audio thread). Thread-safe:
// each call has its own connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/result.h"

namespace orvane::net {

struct HttpsOptions {
  // PEM file of the certificates to trust instead of the system's store;
  // empty: the system's store.
  std::string ca_file;
  // Seconds to wait for the connection (TLS handshake included).
  long connect_timeout_s = 20;
  // A transfer slower than low_speed_bytes per second for low_speed_time_s
  // seconds is abandoned.
  long low_speed_bytes = 1;
  long low_speed_time_s = 30;
  // Progress toward the body: in every window of progress_window_s seconds
  // from the start at least progress_window_bytes must arrive (or the rest
  // of a declared body, when less), else the transfer is abandoned. A server
  // that drips a few bytes a second would otherwise hold a transfer open
  // for ever; 64 KiB a minute is far below any usable link, so only such a
  // server is cut off, within two minutes at most. 0 seconds: no window.
  long progress_window_s = 60;
  uint64_t progress_window_bytes = uint64_t{64} << 10;
  long max_redirects = 5;
  // Largest body accepted, declared or received; 0: no cap.
  uint64_t max_body_bytes = 0;
};

// Called with each received piece of the body, in order; an error text ends
// the transfer and is returned as the call's error.
using BodySink = std::function<std::optional<std::string>(std::span<const uint8_t> bytes)>;

// Called after each piece with the bytes received so far and the body length
// the answer declared (none without a usable Content-Length).
using ProgressSink = std::function<void(uint64_t received, std::optional<uint64_t> total)>;

// Cancels a transfer from any thread.
class CancelFlag {
 public:
  void cancel() { cancelled_.store(true, std::memory_order_release); }
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> cancelled_{false};
};

// Fetches url. Errors: "not an https address: {url}", "HTTP {status}",
// "body larger than {n} bytes", "cancelled", "no progress: less than {n}
// arrived in {s} s", a sink's own text, or the
// client's description of a connection, TLS or transfer failure.
Result<void> https_get(std::string_view url, const HttpsOptions& options, const BodySink& body,
                       const ProgressSink& progress = {}, const CancelFlag* cancel = nullptr);

// One request and its answer, one hop: no redirect is followed, so the caller
// decides per hop where to go and what to send (the answer's status and the
// absolute address its Location names come back). Every status reaches the
// sink, error answers included, under the body cap. Methods: "GET" and
// "POST" (with `body`). Header lines are "Name: value"; a value holding a
// control character other than tab is refused before anything is sent.
struct HttpsRequest {
  std::string_view method = "GET";
  std::string_view url;
  std::vector<std::string> headers{};
  std::string_view body{};
};

struct HttpsHop {
  long status = 0;
  // The Location of a 3xx answer made absolute; empty when there is none.
  std::string redirect_url;
};

// Where an exchange failed: before the answer's head had fully arrived
// (connection, TLS, sending, waiting, refused request) or while its body was
// read (stall, cap, broken connection, a sink's own error).
enum class HttpsStage : uint8_t { Request, Body };

struct HttpsError {
  HttpsStage stage = HttpsStage::Request;
  std::string message;
};

// Errors as https_get's (the status is no error here), and "invalid HTTP
// header value" for a refused header.
Result<HttpsHop, HttpsError> https_exchange(const HttpsRequest& request, const HttpsOptions& options,
                                            const BodySink& body, const CancelFlag* cancel = nullptr);

// Whether url begins with scheme ("https://"), ignoring the case of the
// address's letters (scheme given in lower case).
bool has_url_scheme(std::string_view url, std::string_view scheme);

// "https://host:port" of an address (host lower-cased, the port always
// written, 443 by default); none for an address that is not https or that
// the client cannot read.
std::optional<std::string> https_origin(std::string_view url);

}  // namespace orvane::net
