#include "plugins/modeler/tone3000/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "common/base/text.h"
#include "common/base/utf8.h"
#include "plugins/modeler/tone3000/callback.h"
#include "plugins/modeler/tone3000/http.h"

namespace orvane::modeler::tone3000 {

namespace {

using Clock = std::chrono::steady_clock;

// Connections waiting for their request line at once; more wait in the
// listen queue until one is done.
constexpr std::size_t kMaxOpenConnections = 32;
// The longest sleep between two looks at the thread's cancel flag.
constexpr int64_t kCancelLookMs = 200;
constexpr int kListenBacklog = 16;

std::string peer_text(const sockaddr_storage& addr) {
  char host[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &a.sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(a.sin6_port));
  }
  const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
  ::inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

int open_listener(int family, uint16_t port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int bound = -1;
  if (family == AF_INET6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(port);
    bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  }
  if (bound != 0 || ::listen(fd, kListenBacklog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Writes the reply without waiting (a failed or short write is ignored),
// takes what the peer still sent so that closing does not reset the
// connection under the reply, and closes.
void answer_and_close(int fd, std::string_view reply) {
  (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  char sink[1024];
  while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  ::close(fd);
}

enum class Accepted { Connection, None, Failed };

// One connection from the listener's queue, non-blocking and close-on-exec
// from the start.
Accepted accept_one(int listener, int& fd, std::string& peer, std::string& error) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  for (;;) {
    fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&addr), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      peer = peer_text(addr);
      return Accepted::Connection;
    }
    if (errno == EINTR) continue;
    // A connection reset before it was taken is as good as none.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return Accepted::None;
    error = os_error_text(errno);
    return Accepted::Failed;
  }
}

// Reads what has arrived. True when the request line is complete or nothing
// more can come (buffer full, peer done, read error).
bool read_available(int fd, std::string& request) {
  char buffer[kRequestBufferBytes];
  while (request.size() < kRequestBufferBytes) {
    const ssize_t n = ::recv(fd, buffer, kRequestBufferBytes - request.size(), MSG_DONTWAIT);
    if (n > 0) {
      request.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return true;  // end of stream or a failed read
  }
  return request.size() >= kRequestBufferBytes || request.find('\n') != std::string::npos;
}

// Splits at runs of Unicode white space.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < line.size()) {
    // Decode one character of the (valid UTF-8) line.
    const auto b = static_cast<unsigned char>(line[i]);
    const std::size_t width = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = width == 1 ? b : b & (0x7F >> width);
    for (std::size_t k = 1; k < width && i + k < line.size(); ++k) c = (c << 6) | (line[i + k] & 0x3F);
    const bool space = is_unicode_white_space(c);
    if (space && start != std::string_view::npos) {
      out.push_back(line.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += width;
  }
  if (start != std::string_view::npos) out.push_back(line.substr(start));
  return out;
}

}  // namespace

std::string request_target(std::string_view request) {
  std::string_view line = request.substr(0, request.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (!is_valid_utf8(line)) return {};
  const std::vector<std::string_view> parts = words(line);
  if (parts.size() < 2 || parts[0] != "GET") return {};
  return std::string(parts[1]);
}

CallbackListeners::~CallbackListeners() { close_all(); }

CallbackListeners::CallbackListeners(CallbackListeners&& other) noexcept
    : port_(other.port_),
      ipv4_fd_(std::exchange(other.ipv4_fd_, -1)),
      ipv6_fd_(std::exchange(other.ipv6_fd_, -1)),
      connections_(std::move(other.connections_)) {
  other.connections_.clear();
}

CallbackListeners& CallbackListeners::operator=(CallbackListeners&& other) noexcept {
  if (this != &other) {
    close_all();
    port_ = other.port_;
    ipv4_fd_ = std::exchange(other.ipv4_fd_, -1);
    ipv6_fd_ = std::exchange(other.ipv6_fd_, -1);
    connections_ = std::move(other.connections_);
    other.connections_.clear();
  }
  return *this;
}

void CallbackListeners::close_all() {
  for (Connection& c : connections_) ::close(c.fd);
  connections_.clear();
  if (ipv6_fd_ >= 0) ::close(std::exchange(ipv6_fd_, -1));
  if (ipv4_fd_ >= 0) ::close(std::exchange(ipv4_fd_, -1));
}

Result<CallbackListeners> open_callback_listeners() {
  CallbackListeners listeners;
  for (uint32_t port = kFirstCallbackPort; port <= kLastCallbackPort; ++port) {
    errno = 0;
    const int fd = open_listener(AF_INET, static_cast<uint16_t>(port));
    if (fd >= 0) {
      listeners.ipv4_fd_ = fd;
      listeners.port_ = static_cast<uint16_t>(port);
      break;
    }
    // Out of descriptors or sockets: no other port will do better.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      return make_error("Failed to configure local OAuth callback listener: " + os_error_text(errno));
    }
  }
  if (listeners.ipv4_fd_ < 0) return make_error("Failed to start local OAuth callback listener on ports 8765-8769");
  listeners.ipv6_fd_ = open_listener(AF_INET6, listeners.port_);
  oauth_debug_log("oauth start  port=" + std::to_string(listeners.port_) +
                  " ipv6=" + (listeners.has_ipv6() ? "true" : "false"));
  return listeners;
}

Result<std::string> wait_for_callback(CallbackListeners& listeners, std::string_view state,
                                      std::chrono::milliseconds limit) {
  using Connection = CallbackListeners::Connection;
  const Clock::time_point end = Clock::now() + limit;
  std::vector<Connection>& open = listeners.connections_;
  const int listener_fds[] = {listeners.ipv4_fd_, listeners.ipv6_fd_};

  // Answers a finished connection; gives the callback text when it is this
  // attempt's.
  auto handle = [&](Connection& c) -> std::optional<std::string> {
    oauth_debug_log("read " + std::to_string(c.request.size()) + " bytes from " + c.peer);
    const std::string target = request_target(c.request);
    const bool callback = target == "/" || target.starts_with("/?");
    if (!callback) {
      answer_and_close(c.fd, kNotFoundReply);
      oauth_debug_log("ignored non-root request from " + c.peer + ": '" + target + "'");
      return std::nullopt;
    }
    const std::size_t question = target.find('?');
    if (question == std::string::npos) {
      answer_and_close(c.fd, kCompletionReply);
      oauth_debug_log("no query from " + c.peer + ", target='" + target + "'");
      return std::nullopt;
    }
    const std::size_t next = target.find('?', question + 1);
    const std::string query = target.substr(question + 1, next == std::string::npos ? next : next - question - 1);
    Result<QueryPairs> pairs = parse_query_pairs(query);
    const bool ours = pairs && pairs->contains("state") && pairs->at("state") == state;
    if (!ours) {
      // Any local program can send a callback; only the one carrying the
      // state this attempt sent to the service may end the wait.
      answer_and_close(c.fd, kNotFoundReply);
      oauth_debug_log("ignored callback of another login from " + c.peer + ": ?" + query);
      return std::nullopt;
    }
    answer_and_close(c.fd, kCompletionReply);
    oauth_debug_log("found query from " + c.peer + ": ?" + query);
    return "?" + query;
  };

  for (;;) {
    Clock::time_point now = Clock::now();
    if (now >= end) return make_error("Timed out waiting for Tone3000 OAuth callback");
    if (thread_cancel_raised()) return make_error("cancelled");

    for (int listener : listener_fds) {
      while (listener >= 0 && open.size() < kMaxOpenConnections) {
        Connection c;
        std::string error;
        const Accepted accepted = accept_one(listener, c.fd, c.peer, error);
        if (accepted == Accepted::None) break;
        if (accepted == Accepted::Failed) {
          oauth_debug_log("accept error: " + error);
          return make_error("OAuth callback listener failed: " + error);
        }
        oauth_debug_log("accept from " + c.peer);
        c.deadline = Clock::now() + kRequestLineWait;
        open.push_back(std::move(c));
      }
    }

    now = Clock::now();
    for (std::size_t i = 0; i < open.size();) {
      Connection& c = open[i];
      if (!read_available(c.fd, c.request) && now < c.deadline) {
        ++i;
        continue;
      }
      std::optional<std::string> found = handle(c);
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      if (found) return std::move(*found);
    }

    // Sleep until a listener or connection has something, the next request
    // line is overdue, or the limit.
    std::vector<pollfd> fds;
    for (int listener : listener_fds) {
      if (listener >= 0 && open.size() < kMaxOpenConnections) fds.push_back({listener, POLLIN, 0});
    }
    Clock::time_point wake = end;
    for (const Connection& c : open) {
      fds.push_back({c.fd, POLLIN, 0});
      wake = std::min(wake, c.deadline);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
    (void)::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<int64_t>(wait, 1, kCancelLookMs)));
  }
}

void drain_callback_listeners(CallbackListeners& listeners, std::chrono::milliseconds time) {
  const Clock::time_point end = Clock::now() + time;
  // Connections that had not sent their request line when the wait ended
  // belong to the same browser: they see the completion page too.
  for (CallbackListeners::Connection& c : listeners.connections_) answer_and_close(c.fd, kCompletionReply);
  listeners.connections_.clear();
  const int listener_fds[] = {listeners.ipv4_fd_, listeners.ipv6_fd_};
  while (Clock::now() < end) {
    std::vector<pollfd> fds;
    for (int listener : listener_fds) {
      int fd = -1;
      std::string peer, error;
      while (listener >= 0 && accept_one(listener, fd, peer, error) == Accepted::Connection) {
        oauth_debug_log("drain accept from " + peer);
        answer_and_close(fd, kCompletionReply);
      }
      if (listener >= 0) fds.push_back({listener, POLLIN, 0});
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    if (wait <= 0) break;
    (void)::poll(fds.data(), fds.size(), static_cast<int>(wait));
  }
}

}  // namespace orvane::modeler::tone3000
