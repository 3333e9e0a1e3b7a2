#pragma once
// Client ends for the login listener's tests, and one lock that the tests
// binding the login's fixed ports (8765 to 8769) take, so that test programs
// running in parallel do not take each other's ports.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::modeler::tone3000 {

class LoginPortsLock {
 public:
  LoginPortsLock() : fd_(::open("/tmp/orvane-login-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~LoginPortsLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoginPortsLock(const LoginPortsLock&) = delete;
  LoginPortsLock& operator=(const LoginPortsLock&) = delete;

 private:
  int fd_;
};

// A connected socket to the loopback port (IPv4 or ::1), -1 on failure.
inline int connect_loopback(uint16_t port, bool ipv6 = false) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int r = -1;
  if (ipv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(port);
    r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (r != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline void send_text(int fd, std::string_view text) { (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Everything the server sends until it closes (at most 10 s of waiting).
inline std::string read_reply(int fd) {
  std::string out;
  char buffer[1024];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// True when the server has sent nothing yet and not closed.
inline bool nothing_received_yet(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

}  // namespace orvane::modeler::tone3000
