// The small local HTTP endpoint that receives the browser's redirect at the
// end of the browser login: listening sockets on 127.0.0.1 (and ::1 when it
// can be had) on the first free port of 8765 to 8769, answered with one of two
// fixed plain-text replies.
//
// Every socket is non-blocking and close-on-exec from its creation, so no
// call here can hold the login thread and the browser started meanwhile
// inherits none of them. Each connection gets about two seconds for its
// request line to arrive, while other connections are served; only a callback
// that carries this attempt's state ends the wait, every other request is
// answered and the wait goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/result.h"

namespace orvane::modeler::tone3000 {

inline constexpr uint16_t kFirstCallbackPort = 8765;
inline constexpr uint16_t kLastCallbackPort = 8769;
inline constexpr std::chrono::seconds kCallbackWaitLimit{180};
inline constexpr std::chrono::milliseconds kRequestLineWait{2000};
inline constexpr std::chrono::milliseconds kDrainTime{500};
inline constexpr std::size_t kRequestBufferBytes = 8192;

// The replies: the completion page for callbacks, not found for the rest.
inline constexpr std::string_view kCompletionReply =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
    "Tone3000 authentication completed. You can close this tab.";
inline constexpr std::string_view kNotFoundReply =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";

// One login attempt's listeners and the connections still waiting for their
// request line. Destroying it closes everything, the IPv6 listener first.
class CallbackListeners {
 public:
  CallbackListeners() = default;
  ~CallbackListeners();
  CallbackListeners(CallbackListeners&& other) noexcept;
  CallbackListeners& operator=(CallbackListeners&& other) noexcept;
  CallbackListeners(const CallbackListeners&) = delete;
  CallbackListeners& operator=(const CallbackListeners&) = delete;

  uint16_t port() const { return port_; }
  bool has_ipv6() const { return ipv6_fd_ >= 0; }

 private:
  friend Result<CallbackListeners> open_callback_listeners();
  friend Result<std::string> wait_for_callback(CallbackListeners&, std::string_view, std::chrono::milliseconds);
  friend void drain_callback_listeners(CallbackListeners&, std::chrono::milliseconds);

  struct Connection {
    int fd = -1;
    std::string peer;
    std::string request;
    std::chrono::steady_clock::time_point deadline;
  };

  void close_all();

  uint16_t port_ = 0;
  int ipv4_fd_ = -1;
  int ipv6_fd_ = -1;
  std::vector<Connection> connections_;
};

// Binds the first free port of 8765 to 8769 on 127.0.0.1, and ::1 on the same
// port when possible; writes the trace line "oauth start  port=… ipv6=…".
Result<CallbackListeners> open_callback_listeners();

// Serves both listeners until a GET of "/?…" whose query carries `state`
// arrives (its text, "?" and the query, is returned), the listener fails, or
// `limit` passes ("Timed out waiting for Tone3000 OAuth callback").
Result<std::string> wait_for_callback(CallbackListeners& listeners, std::string_view state,
                                      std::chrono::milliseconds limit = kCallbackWaitLimit);

// Answers every connection still open or arriving within `time` with the
// completion page, so that a browser's further tabs or requests see it too.
void drain_callback_listeners(CallbackListeners& listeners, std::chrono::milliseconds time = kDrainTime);

// The request target of a request text when its first line is a GET ("" for
// anything else): the line ends at the first LF, a trailing CR dropped.
std::string request_target(std::string_view request);

}  // namespace orvane::modeler::tone3000
