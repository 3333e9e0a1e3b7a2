// A loopback HTTPS server for tests of code that downloads: it makes its own
// self-signed certificate for "localhost" and 127.0.0.1 (written to a PEM file
// the client can take as its CA file) and answers GET requests from a table
// of routes set by the test. Each connection is served on a thread of its own,
// so several clients can fetch at once; stop() (or the destructor) ends them
// all, stalled answers included.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::test {

struct TlsRoute {
  int status = 200;
  std::string body{};
  // Leave the Content-Length header out (the body then ends with the
  // connection).
  bool omit_length = false;
  // Declare this Content-Length instead of the body's (a client that trusts
  // the header can refuse a large answer before any of it arrives).
  std::optional<std::size_t> declared_length{};
  // Send the headers and this many body bytes, then nothing until stop().
  std::optional<std::size_t> stall_after{};
  // Send the headers, then the body one byte per interval (a server that
  // drips), stopping early at stop() or when the client goes.
  std::optional<std::chrono::milliseconds> drip_interval{};
  // A redirect: answered with status (302 unless set otherwise) and this
  // Location.
  std::string location{};
};

// One request as the server read it.
struct TlsRequest {
  std::string method;
  std::string target;   // path and query, as sent
  std::string headers;  // the header lines, CRLF-separated, as sent
  std::string body;     // by Content-Length

  // The first header's value, by case-insensitive name; none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

class TlsServer {
 public:
  // Starts listening on an ephemeral port of 127.0.0.1; the certificate goes
  // to dir/"server-ca.pem".
  explicit TlsServer(const std::filesystem::path& dir);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // "https://localhost:{port}"
  std::string base_url() const;
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // Paths without a route answer 404.
  void set_route(const std::string& path, TlsRoute route);
  // Answers every path whose route is missing through handler instead of
  // 404 (runs on the connection's thread).
  void set_handler(std::function<TlsRoute(const TlsRequest&)> handler);
  // Every request read so far, in order of arrival.
  std::vector<TlsRequest> requests() const;
  // How many requests reached the server so far.
  int request_count() const { return requests_.load(); }

  void stop();

 private:
  void accept_loop();
  void serve(int fd);

  std::filesystem::path ca_file_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  void* ctx_ = nullptr;  // SSL_CTX
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  mutable std::mutex lock_;
  std::map<std::string, TlsRoute> routes_;
  std::function<TlsRoute(const TlsRequest&)> handler_;
  std::vector<TlsRequest> log_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace orvane::test
